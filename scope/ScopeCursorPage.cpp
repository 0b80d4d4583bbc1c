/*
 * Edits the cursors of a scope graph by way of a list and the fields beside it. SelectChosen makes
 * the list's row current in the model before a handler reads or changes the cursor. Most fields
 * write into the model's list of cursors, while the coordinates go through its working copy and
 * its SetCursorX and SetCursorY. Fill shows the current cursor and sets filling_, so that the
 * notifications it causes are ignored. List rows and model cursors share their indexes.
 */
#include "scope/ScopePropertyDialog.h"

#include <algorithm>
#include <cmath>

#include <wx/combobox.h>
#include <wx/listbox.h>

#include "controls/ColourPicker.h"
#include "foundation/MessageIds.h"
#include "scope/ScopeCtrl.h"
#include "scope/ScopePropertyParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::Notify;
namespace style = platform::ui::style;
using ppg::At;
using ppg::Label;

// --- cursors page --------------------------------------------------------

CScopeCtrlCursorPpg::CScopeCtrlCursorPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            At(kList, ControlKind::ListBox, "", 0, 5, 5, 90, 120),
                            At(kAdd, ControlKind::Button, "Add Cursor", 0, 5, 130, 90, 14),
                            At(kDelete, ControlKind::Button, "Delete Cursor", 0, 5, 148, 90, 14),
                            Label("Crosshair style", 100, 5, 60),
                            At(kStyle, ControlKind::Combo, "", style::DropList, 165, 5, 100, 13),
                            Label("Snap mode", 100, 22, 60),
                            At(kSnap, ControlKind::Combo, "", style::DropList, 165, 22, 100, 13),
                            Label("Y Linked to elem.:", 100, 39, 60),
                            At(kLinked, ControlKind::Combo, "", style::DropList, 165, 39, 100, 13),
                            Label("Line type", 100, 56, 60),
                            At(kLineType, ControlKind::Combo, "", style::DropList, 165, 56, 100, 13),
                            At(kVisible, ControlKind::Check, "Visible", 0, 100, 74, 60, 10),
                            Label("Color", 165, 74, 25),
                            At(kColor, ControlKind::Custom, "", 0, 195, 73, 50, 13),
                            Label("X Coordinate", 100, 92, 60),
                            At(kX, ControlKind::Edit, "", 0, 165, 92, 80, 12),
                            Label("Y Coordinate", 100, 108, 60),
                            At(kY, ControlKind::Edit, "", 0, 165, 108, 80, 12),
                        }) {
    OnCommand(kList, Notify::SelChanged, [this] {
        SelectChosen();
        Fill();
    });
    OnCommand(kAdd, Notify::Clicked, [this] {
        // The name comes from the model: the row's text is read from the working copy after
        // AddCursor, so this call must come first.
        scope_.AddCursor();
        auto* list = ItemAs<wxListBox>(kList);
        list->Append(wxString::FromUTF8(scope_.Edit().cursor.name));
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        Fill();
        scope_.Refresh(false);
    });
    OnCommand(kDelete, Notify::Clicked, [this] {
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        // The index is checked against the model as well as the list, since it is used on the
        // model's cursors next.
        if (index < 0 || index >= static_cast<int>(scope_.Cursors().size())) return;
        // Some cursors are marked as not deletable; Fill greys the button for them, and this check
        // holds whatever the button's state.
        if (!scope_.Cursors()[static_cast<size_t>(index)].deletable) return;
        scope_.DeleteCursor(index);
        list->Delete(static_cast<unsigned>(index));
        // Selects the row above the deleted one, or row 0 when the first was deleted, then Fill
        // shows it.
        if (list->GetCount() > 0) list->SetSelection(std::max(index - 1, 0));
        SelectChosen();
        Fill();
    });
    // Wraps the change of one field: ignored during Fill or without a current cursor, otherwise
    // made in the model's entry. The index is selected again after the change because Fill and the
    // coordinate handlers work on Edit().cursor, which must not lag behind the list entry.
    auto field = [this](int id, Notify what, std::function<void(ScopeCursor&)> change) {
        OnCommand(id, what, [this, change] {
            if (filling_) return;
            SelectChosen();
            const int index = scope_.CurrentCursor();
            if (index < 0) return;
            change(scope_.Cursors()[static_cast<size_t>(index)]);
            scope_.SelectCursor(index);
            scope_.Refresh(false);
        });
    };
    // A combo without a selection gives -1, which is stored as 0, the first row.
    field(kStyle, Notify::SelChanged,
          [this](ScopeCursor& c) { c.style = std::max(ItemAs<wxComboBox>(kStyle)->GetSelection(), 0); });
    field(kSnap, Notify::SelChanged, [this](ScopeCursor& c) {
        c.mode = std::max(ItemAs<wxComboBox>(kSnap)->GetSelection(), 0);
        // Mode 2 is the row "Snap on element"; the other two leave the cursor where it is.
        if (c.mode != 2) return;
        // Snapping puts the cursor on the current element's point nearest to it at once.
        const CGraphElement* e = scope_.CurrentElement();
        if (!e || e->points.Empty()) return;
        double best = HUGE_VAL;
        ScopePoint nearest{};
        e->points.ForEach([&](const ScopePoint& p) {
            // Points are ranked by |dx| + |dy|, as the root does not change the order. For a
            // cursor at (1, 1), the point (3, 1) gives a sum of 2 and beats (2, 3) with 3; on a
            // tie the earlier point stays.
            const double d = std::sqrt(std::fabs(p.x - c.x) + std::fabs(p.y - c.y));
            if (d < best) {
                best = d;
                nearest = p;
            }
        });
        c.x = nearest.x;
        c.y = nearest.y;
        // The two edits would otherwise report a change and run their own handlers in the middle
        // of this one.
        filling_ = true;
        SetDouble(kX, c.x);
        SetDouble(kY, c.y);
        filling_ = false;
    });
    field(kLinked, Notify::SelChanged, [this](ScopeCursor& c) {
        const int index = ItemAs<wxComboBox>(kLinked)->GetSelection();
        // Row 0 is "None" and is stored as -1, as is a missing selection.
        c.linkedElement = -1;
        if (index <= 0) return;
        auto it = scope_.Elements().begin();
        // Row 1 is the first element, so row 3 takes two steps. The id is stored and not the row,
        // which would shift when elements come or go.
        for (int i = 1; i < index && it != scope_.Elements().end(); ++i) ++it;
        if (it != scope_.Elements().end()) c.linkedElement = it->id;
    });
    field(kLineType, Notify::SelChanged, [this](ScopeCursor& c) {
        c.linetype = std::max(ItemAs<wxComboBox>(kLineType)->GetSelection(), 0);
    });
    field(kVisible, Notify::Clicked, [this](ScopeCursor& c) { c.visible = IsItemChecked(kVisible) == 1; });
    OnCommand(kX, Notify::Changed, [this] {
        if (filling_) return;
        // The cursor must be selected before the coordinate is written, as the working copy
        // belongs to whichever cursor is current.
        SelectChosen();
        scope_.Edit().cursor.x = DoubleOf(kX);
        scope_.SetCursorX();
    });
    OnCommand(kY, Notify::Changed, [this] {
        if (filling_) return;
        SelectChosen();
        scope_.Edit().cursor.y = DoubleOf(kY);
        scope_.SetCursorY();
    });
    OnMessageId(foundation::kColourPickerSelEndOkMessage, [this](uintptr_t, intptr_t id) -> intptr_t {
        // Messages of other pickers are passed over by their control id.
        if (id != kColor || !Picker(kColor)) return 0;
        SelectChosen();
        const int index = scope_.CurrentCursor();
        if (index >= 0) {
            scope_.Cursors()[static_cast<size_t>(index)].color = Picker(kColor)->GetColour();
            scope_.SelectCursor(index);
            scope_.Refresh(false);
        }
        return 0;
    });
}

void CScopeCtrlCursorPpg::FillList() {
    ppg::FillNamedList(ItemAs<wxListBox>(kList), scope_.Cursors(), &ScopeCursor::name,
                       scope_.CurrentCursor());
}

void CScopeCtrlCursorPpg::SelectChosen() {
    const int index = ItemAs<wxListBox>(kList)->GetSelection();
    // Without a selected row the model's current cursor stays.
    if (index >= 0) scope_.SelectCursor(index);
}

void CScopeCtrlCursorPpg::Fill() {
    filling_ = true;
    // Rows are rebuilt only when their number differs from the model's.
    if (ItemAs<wxListBox>(kList)->GetCount() != scope_.Cursors().size()) FillList();
    SelectChosen();
    ppg::FillCombo(ItemAs<wxComboBox>(kStyle), {"Crosshair X & Y", "X hairline", "Y hairline"});
    ppg::FillCombo(ItemAs<wxComboBox>(kSnap), {"Fixed", "Floating", "Snap on element"});
    // "None" comes first, so element rows count from 1, as the kLinked handler expects.
    std::vector<std::string> names{"None"};
    for (const CGraphElement& e : scope_.Elements()) names.push_back(e.name);
    ppg::FillCombo(ItemAs<wxComboBox>(kLinked), names);
    ppg::FillCombo(ItemAs<wxComboBox>(kLineType), ppg::LineTypes());
    const bool any = scope_.CurrentCursor() >= 0;
    const ScopeCursor& c = scope_.Edit().cursor;
    if (any) {
        // A number outside the combo's rows clears the selection instead of showing a wrong entry;
        // the snap mode and line type are treated alike.
        ItemAs<wxComboBox>(kStyle)->SetSelection(c.style >= 0 && c.style <= 2 ? c.style : -1);
        ItemAs<wxComboBox>(kSnap)->SetSelection(c.mode >= 0 && c.mode <= 2 ? c.mode : -1);
        // Turns the stored id back into a row. An id that matches no element leaves 0, so "None"
        // is shown.
        int linked = 0, index = 1;
        for (const CGraphElement& e : scope_.Elements()) {
            if (e.id == c.linkedElement) linked = index;
            ++index;
        }
        ItemAs<wxComboBox>(kLinked)->SetSelection(linked);
        ItemAs<wxComboBox>(kLineType)->SetSelection(c.linetype >= 0 && c.linetype <= 9 ? c.linetype : -1);
        CheckItem(kVisible, c.visible);
        if (auto* p = Picker(kColor)) p->SetColour(c.color);
        SetDouble(kX, c.x);
        SetDouble(kY, c.y);
    }
    // Set even when there is no cursor, so the button is greyed once the list is empty.
    EnableItem(kDelete, any && c.deletable);
    filling_ = false;
}

}  // namespace scope
