/*
 * Builds the page that edits one trace at a time. The row chosen in the list decides which element
 * a handler works on: it is selected in the scope, which copies its properties into an edit copy,
 * and the change then goes into both the element and that copy. Name, mode and offset are written
 * to the edit copy alone, and a scope method carries them over. Fill runs the other way, from the
 * edit copy into the controls, with filling_ raised so that its own writes are not taken for user
 * input. Rows and elements are matched by position only, so both must keep the same order.
 */
#include "scope/ScopePropertyDialog.h"

#include <algorithm>
#include <iterator>

#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/spinbutt.h>

#include "controls/ColourPicker.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "scope/ScopeCtrl.h"
#include "scope/ScopePropertyParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::Notify;
namespace style = platform::ui::style;
using ppg::At;
using ppg::Label;

// --- elements page -------------------------------------------------------

CScopeCtrlElementPpg::CScopeCtrlElementPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            At(kList, ControlKind::ListBox, "", 0, 5, 5, 90, 120),
                            At(kAdd, ControlKind::Button, "Add Element", 0, 5, 130, 90, 14),
                            At(kDelete, ControlKind::Button, "Delete Element", 0, 5, 148, 90, 14),
                            Label("Name", 100, 5, 40),
                            At(kName, ControlKind::Edit, "", 0, 145, 5, 140, 12),
                            Label("Line type", 100, 22, 40),
                            At(kLineType, ControlKind::Combo, "", style::DropList, 145, 22, 80, 13),
                            Label("Point type", 100, 39, 40),
                            At(kPointType, ControlKind::Combo, "", style::DropList, 145, 39, 80, 13),
                            At(kSolid, ControlKind::Check, "Solid", 0, 230, 41, 50, 10),
                            Label("Line Color", 100, 56, 40),
                            At(kLineColor, ControlKind::Custom, "", 0, 145, 55, 50, 13),
                            Label("Point Color", 200, 56, 40),
                            At(kPointColor, ControlKind::Custom, "", 0, 240, 55, 50, 13),
                            Label("Width", 100, 73, 40),
                            At(kWidth, ControlKind::Edit, "", 0, 145, 73, 25, 12),
                            At(kWidthSpin, ControlKind::Spin, "", style::Vertical, 171, 72, 12, 14),
                            At(-1, ControlKind::GroupBox, "Mode", 0, 100, 89, 90, 58),
                            At(kHide, ControlKind::Radio, "Hide", style::Group, 105, 99, 60, 10),
                            At(kNormal, ControlKind::Radio, "Normal", 0, 105, 110, 60, 10),
                            At(kZero, ControlKind::Radio, "Zero", 0, 105, 121, 60, 10),
                            At(kInverted, ControlKind::Radio, "Inverted", 0, 105, 132, 60, 10),
                            At(-1, ControlKind::GroupBox, "Scale anchor", 0, 195, 89, 90, 36),
                            At(kMedium, ControlKind::Radio, "Medium", style::Group, 200, 99, 60, 10),
                            At(kAnchorZero, ControlKind::Radio, "Zero", 0, 200, 110, 60, 10),
                            Label("Offset", 100, 153, 40),
                            At(kOffset, ControlKind::Edit, "", 0, 145, 153, 60, 12),
                            Label("Scale", 100, 169, 40),
                            At(kScale, ControlKind::Edit, "", 0, 145, 169, 60, 12),
                            At(kIdentify, ControlKind::Check, "Show name:", 0, 215, 131, 70, 10),
                            At(kShowZero, ControlKind::Check, "Show 0", 0, 215, 153, 60, 10),
                            At(kShowScale, ControlKind::Check, "Show scale", 0, 215, 169, 60, 10),
                        }) {
    // The controls show the scope's edit copy, so the new row has to become the current element
    // before they are loaded again.
    OnCommand(kList, Notify::SelChanged, [this] {
        SelectChosen();
        Fill();
    });
    OnCommand(kAdd, Notify::Clicked, [this] {
        scope_.AddElement();
        // AddElement has already made the new element current, so the edit copy holds its
        // generated name here. It went to the end of the scope's elements, and the last row of the
        // list matches that place.
        auto* list = ItemAs<wxListBox>(kList);
        list->Append(wxString::FromUTF8(scope_.Edit().element.name));
        // Selecting a row from code raises no event in wxWidgets, which is why Fill is called by
        // hand afterwards.
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        Fill();
        scope_.Refresh(false);
    });
    OnCommand(kDelete, Notify::Clicked, [this] {
        auto* list = ItemAs<wxListBox>(kList);
        // The row is read before anything is removed, because both the row to delete and the
        // neighbour to choose next are worked out from it. It is negative when nothing is chosen.
        const int index = list->GetSelection();
        if (index < 0) return;
        // Deletion goes by the current element's ID, so the chosen row is made current first;
        // otherwise a different element could be removed from the one shown.
        SelectChosen();
        scope_.DeleteElement(scope_.CurrentElementId());
        list->Delete(static_cast<unsigned>(index));
        if (list->GetCount() == 0) {
            // The graph made a default element in place of the last one.
            list->Append(wxString::FromUTF8(scope_.Elements().front().name));
            list->SetSelection(0);
        } else {
            // The row above the deleted one is chosen: deleting row 2 moves to row 1, and deleting
            // row 0 stays on row 0, which now holds the next element.
            list->SetSelection(std::max(index - 1, 0));
        }
        // DeleteElement leaves the first element current, whatever row was chosen above, so the
        // scope is brought back in line with the list.
        SelectChosen();
        Fill();
    });
    OnCommand(kLineType, Notify::SelChanged, [this] {
        // With no entry chosen the combo reports -1, which is stored as type 0. The row number is
        // itself the stored type, so the order of the entries matters.
        const int type = ItemAs<wxComboBox>(kLineType)->GetSelection();
        Apply([&](CGraphElement& e, ElementProps& r) { e.linetype = r.linetype = std::max(type, 0); });
    });
    OnCommand(kPointType, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kPointType)->GetSelection();
        Apply([&](CGraphElement& e, ElementProps& r) { e.pointSymbol = r.pointSymbol = std::max(type, 0); });
    });
    OnCommand(kSolid, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kSolid) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.solidPoint = r.solidPoint = on; });
    });
    OnCommand(kWidth, Notify::Changed, [this] {
        if (filling_) return;
        // Typed text can lie outside the range of the spin button, so it is held to 0 to 5 here: 9
        // is stored as 5 and -2 as 0.
        const int width = static_cast<int>(std::clamp<long>(IntOf(kWidth), 0, 5));
        Apply([&](CGraphElement& e, ElementProps& r) { e.width = r.width = width; });
    });
    // The stored modes run from 1 to 4 in the order of the radio buttons. Fill turns a mode back
    // into a button by adding it to kHide, so the IDs must be consecutive and in this same order.
    const std::pair<int, int> modes[] = {{kHide, 1}, {kNormal, 2}, {kZero, 3}, {kInverted, 4}};
    for (const auto& [id, mode] : modes) {
        // The mode is copied into the handler because the loop variable is gone by the time a
        // button is clicked.
        OnCommand(id, Notify::Clicked, [this, mode = mode] {
            SelectChosen();
            // SetElementMode takes the mode from the edit copy, so the copy is written first; the
            // method then passes it to the element and to its live pane.
            scope_.Edit().element.mode = mode;
            scope_.SetElementMode();
        });
    }
    OnCommand(kName, Notify::Changed, [this] {
        if (filling_) return;
        // Selecting overwrites the edit copy with the element's stored values. The new name must
        // therefore be written after this call, or it would be lost.
        SelectChosen();
        scope_.Edit().element.name = GetItemText(kName);
        scope_.SetElementName();
        // Only the text of the chosen row is replaced. Rebuilding the list at each keystroke would
        // be needless, and Fill compares just the row count, so it would not pick up a new name.
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        if (index >= 0)
            list->SetString(static_cast<unsigned>(index), wxString::FromUTF8(scope_.Edit().element.name));
    });
    OnCommand(kOffset, Notify::Changed, [this] {
        if (filling_) return;
        SelectChosen();
        // The offset is not set on the element directly: ApplyElementOffset compares the edit copy
        // with the element to see whether anything changed, then works out the units per grid and
        // tells the pane.
        scope_.Edit().element.offset = DoubleOf(kOffset);
        scope_.ApplyElementOffset();
    });
    OnCommand(kScale, Notify::Changed, [this] {
        if (filling_) return;
        const double scale = DoubleOf(kScale);
        // A scale of 0 would put every value on one row and divide by zero when read back.
        if (scale == 0) return;
        Apply([&](CGraphElement& e, ElementProps& r) {
            // A retyped equal scale must not end zoom mode, so the element is compared before
            // anything is written.
            if (e.scale == scale) return;
            e.scale = r.scale = scale;
            // A scale set by hand ends zoom mode, just as the scope's own methods for offset and
            // units per grid do.
            if (scope_.MouseMode() == CScopeModel::kZoom) scope_.SetMouseMode(CScopeModel::kNone);
        });
    });
    OnCommand(kIdentify, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kIdentify) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.identify = r.identify = on; });
    });
    OnCommand(kShowZero, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kShowZero) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.showZero = r.showZero = on; });
    });
    OnCommand(kShowScale, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kShowScale) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.showScale = r.showScale = on; });
    });
    // The anchor moves nothing by itself. It decides what stays in place when the units per grid
    // change later: 0 holds the middle of the visible trace, 1 holds its zero line.
    OnCommand(kMedium, Notify::Clicked,
              [this] { Apply([](CGraphElement& e, ElementProps& r) { e.anchor = r.anchor = 0; }); });
    OnCommand(kAnchorZero, Notify::Clicked,
              [this] { Apply([](CGraphElement& e, ElementProps& r) { e.anchor = r.anchor = 1; }); });
    // The point colour is taken at the close-up, the line colour once the pick is accepted.
    OnMessageId(foundation::kColourPickerCloseUpMessage, [this](uintptr_t, intptr_t id) -> intptr_t {
        // The notice carries the ID of the picker that closed. Closing the line colour picker is
        // ignored here, since that colour is handled by the next handler.
        if (id == kPointColor && Picker(kPointColor)) {
            const COLORREF c = Picker(kPointColor)->GetColour();
            Apply([&](CGraphElement& e, ElementProps& r) { e.pointColor = r.pointColor = c; });
        }
        return 0;
    });
    OnMessageId(foundation::kColourPickerSelEndOkMessage, [this](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kLineColor && Picker(kLineColor)) {
            const COLORREF c = Picker(kLineColor)->GetColour();
            Apply([&](CGraphElement& e, ElementProps& r) { e.lineColor = r.lineColor = c; });
            // The element is fetched again after Apply, which may have changed the selection, and
            // its pane gets a swatch message only while it is live.
            if (CGraphElement* e = scope_.CurrentElement())
                if (e->LivePane())
                    platform::PostMessage(e->paneHandle, foundation::kScopePaneSwatchMessage, 0, 0);
        }
        return 0;
    });
}

// Rebuilds the rows in the order of the scope's elements, which SelectChosen depends on. The row
// of the current element is noted on the way and chosen at the end; row 0 is used if none matches.
void CScopeCtrlElementPpg::FillList() {
    auto* list = ItemAs<wxListBox>(kList);
    list->Clear();
    int selected = 0, index = 0;
    for (const CGraphElement& e : scope_.Elements()) {
        list->Append(wxString::FromUTF8(e.name));
        if (e.id == scope_.CurrentElementId()) selected = index;
        ++index;
    }
    list->SetSelection(selected);
}

// Makes the element at the chosen row current, which also reloads the edit copy and drops whatever
// was written there but not applied. Without a chosen row the current element stays as it is.
void CScopeCtrlElementPpg::SelectChosen() {
    const int index = ItemAs<wxListBox>(kList)->GetSelection();
    if (index < 0) return;
    auto it = scope_.Elements().begin();
    // A row past the end falls back on the last element: row 5 with three elements gives index 2.
    // The subtraction needs at least one element, which the model provides by making a default one
    // when the last is deleted.
    std::advance(it, std::min<size_t>(static_cast<size_t>(index), scope_.Elements().size() - 1));
    scope_.SelectElement(&*it);
}

// Runs a change on the chosen element and on the edit copy together. Both must get the same value,
// because Fill reads the copy while drawing and the scope's calculations use the element.
void CScopeCtrlElementPpg::Apply(const std::function<void(CGraphElement&, ElementProps&)>& change) {
    if (filling_) return;
    SelectChosen();
    CGraphElement* e = scope_.CurrentElement();
    if (!e) return;
    change(*e, scope_.Edit().element);
    scope_.DropDrawingCache();
    scope_.Refresh(false);
}

void CScopeCtrlElementPpg::Fill() {
    filling_ = true;
    // On the first call the list is empty, so the counts differ and the rows are made. Later an
    // equal count leaves the rows and the user's choice alone.
    if (ItemAs<wxListBox>(kList)->GetCount() != scope_.Elements().size()) FillList();
    SelectChosen();
    const ElementProps& r = scope_.Edit().element;
    ppg::FillCombo(ItemAs<wxComboBox>(kLineType), ppg::LineTypes());
    // A stored type with no entry in the combo is shown as no choice instead of a wrong one.
    ItemAs<wxComboBox>(kLineType)->SetSelection(r.linetype >= 0 && r.linetype <= 9 ? r.linetype : -1);
    ppg::FillCombo(ItemAs<wxComboBox>(kPointType), ppg::PointTypes());
    ItemAs<wxComboBox>(kPointType)
        ->SetSelection(r.pointSymbol >= 0 && r.pointSymbol <= 8 ? r.pointSymbol : -1);
    CheckItem(kSolid, r.solidPoint);
    if (auto* p = Picker(kLineColor)) p->SetColour(r.lineColor);
    if (auto* p = Picker(kPointColor)) p->SetColour(r.pointColor);
    SetItemInt(kWidth, r.width);
    if (auto* spin = ItemAs<wxSpinButtonBase>(kWidthSpin)) {
        spin->SetRange(0, 5);
        spin->SetValue(std::clamp(r.width, 0, 5));
    }
    // The buttons are all cleared first, so a mode outside 1 to 4 leaves none set. Mode 3 checks
    // kHide + 2, which has to be kZero.
    for (int id : {kHide, kNormal, kZero, kInverted}) CheckItem(id, 0);
    if (r.mode >= 1 && r.mode <= 4) CheckItem(kHide + r.mode - 1, 1);
    SetItemText(kName, r.name);
    SetDouble(kOffset, r.offset);
    SetDouble(kScale, r.scale);
    CheckItem(kIdentify, r.identify);
    CheckItem(kShowZero, r.showZero);
    CheckItem(kShowScale, r.showScale);
    CheckItem(kMedium, r.anchor == 0);
    CheckItem(kAnchorZero, r.anchor == 1);
    filling_ = false;
    if (auto* spin = ItemAs<wxSpinButtonBase>(kWidthSpin)) {
        // Fill runs again and again on the same control. Taking the handler off before binding it
        // keeps a single one in place; otherwise one click would be handled once per Fill. Unbind
        // is harmless the first time, when nothing is bound.
        spin->Unbind(wxEVT_SPIN, &CScopeCtrlElementPpg::OnSpinEvent, this);
        spin->Bind(wxEVT_SPIN, &CScopeCtrlElementPpg::OnSpinEvent, this);
    }
}

// The spin button stores no width itself. It hands its position to the width field as text and
// relies on that field's change handler to reach the element, so typing and spinning share one
// path.
void CScopeCtrlElementPpg::OnSpinEvent(wxSpinEvent& event) {
    Type(kWidth, std::to_string(event.GetPosition()));
}

}  // namespace scope
