/*
 * Edits the annotations of a scope graph: a list chooses one, and the fields beside it show and
 * change it. Handlers first make the list's row current in the model through SelectChosen, then
 * change the model's entry and repaint the graph. Fill carries values the other way, from the
 * model to the controls, and holds filling_ meanwhile so that its own writes are not taken for
 * user input. The list rows and the model's annotations share their indexes, so both must be added
 * to and deleted from together.
 */
#include "scope/ScopePropertyDialog.h"

#include <algorithm>
#include <cstdio>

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

// --- annotations page ----------------------------------------------------

CScopeCtrlAnnoPpg::CScopeCtrlAnnoPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            At(kList, ControlKind::ListBox, "", 0, 5, 5, 90, 120),
                            At(kAdd, ControlKind::Button, "Add Annotation", 0, 5, 130, 90, 14),
                            At(kDelete, ControlKind::Button, "Delete Annotation", 0, 5, 148, 90, 14),
                            Label("Caption", 100, 5, 50),
                            At(kCaption, ControlKind::Edit, "", 0, 155, 5, 130, 12),
                            Label("Orientation", 100, 22, 50),
                            At(kOrientation, ControlKind::Combo, "", style::DropList, 155, 22, 80, 13),
                            At(kVisible, ControlKind::Check, "Visible", 0, 100, 40, 60, 10),
                            Label("Text", 100, 56, 50),
                            At(kTextColor, ControlKind::Custom, "", 0, 155, 55, 50, 13),
                            Label("BkG", 100, 73, 50),
                            At(kBkColor, ControlKind::Custom, "", 0, 155, 72, 50, 13),
                            Label("X Coordinate", 100, 92, 50),
                            At(kX, ControlKind::Edit, "", 0, 155, 92, 80, 12),
                            Label("Y Coordinate", 100, 108, 50),
                            At(kY, ControlKind::Edit, "", 0, 155, 108, 80, 12),
                        }) {
    // The choice must reach the model first, as Fill shows the model's current annotation.
    OnCommand(kList, Notify::SelChanged, [this] {
        SelectChosen();
        Fill();
    });
    OnCommand(kAdd, Notify::Clicked, [this] {
        char caption[40];
        // The number is the count before the new one is added, so the first is Annotation-0.
        std::snprintf(caption, sizeof caption, "Annotation-%d",
                      static_cast<int>(scope_.Annotations().size()));
        scope_.AddAnnotation({caption, 0xFFFFFF, 0x787878, true, true, 0.5, 0.5});
        auto* list = ItemAs<wxListBox>(kList);
        // Adding the row by hand keeps the list as long as the model's, so Fill does not rebuild
        // it; the new last row is selected for Fill to make current.
        list->Append(caption);
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        Fill();
    });
    OnCommand(kDelete, Notify::Clicked, [this] {
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        // Without a selected row there is no index to delete by.
        if (index < 0) return;
        scope_.DeleteAnnotation(index);
        list->Delete(static_cast<unsigned>(index));
        // The row above takes the selection: deleting row 2 selects row 1, deleting row 0 selects
        // the new row 0.
        if (list->GetCount() > 0) list->SetSelection(std::max(index - 1, 0));
        SelectChosen();
        Fill();
    });
    // Wraps a change to one field with the steps they share. It does nothing while Fill is writing
    // or when there is no current annotation. The change goes into the model's list entry;
    // selecting the index again afterwards lets the model take up the changed entry, since Fill
    // reads from Edit().annotation and not from the list.
    auto field = [this](int id, Notify what, std::function<void(ScopeAnnotation&)> change) {
        OnCommand(id, what, [this, change] {
            if (filling_) return;
            SelectChosen();
            const int index = scope_.CurrentAnnotation();
            if (index < 0) return;
            change(scope_.Annotations()[static_cast<size_t>(index)]);
            scope_.SelectAnnotation(index);
            scope_.Refresh(false);
        });
    };
    field(kOrientation, Notify::SelChanged, [this](ScopeAnnotation& a) {
        // Row 0 is "Horizontal", in the order that Fill puts into the combo.
        a.horizontal = ItemAs<wxComboBox>(kOrientation)->GetSelection() == 0;
    });
    field(kVisible, Notify::Clicked,
          [this](ScopeAnnotation& a) { a.visible = IsItemChecked(kVisible) == 1; });
    field(kCaption, Notify::Changed, [this](ScopeAnnotation& a) {
        a.caption = GetItemText(kCaption);
        // The caption is also the row's text, so the list is renamed along with the model.
        auto* list = ItemAs<wxListBox>(kList);
        if (list->GetSelection() >= 0)
            list->SetString(static_cast<unsigned>(list->GetSelection()), wxString::FromUTF8(a.caption));
    });
    field(kX, Notify::Changed, [this](ScopeAnnotation& a) { a.x = DoubleOf(kX); });
    field(kY, Notify::Changed, [this](ScopeAnnotation& a) { a.y = DoubleOf(kY); });
    // Does for a colour what field does for the other values, with the member to write given by
    // pointer. It stands apart because the pickers report by message and not by command.
    auto colour = [this](int id, COLORREF ScopeAnnotation::*member) {
        SelectChosen();
        const int index = scope_.CurrentAnnotation();
        if (index < 0 || !Picker(id)) return;
        scope_.Annotations()[static_cast<size_t>(index)].*member = Picker(id)->GetColour();
        scope_.SelectAnnotation(index);
        scope_.Refresh(false);
    };
    // The message carries the picker's control id. The background is taken when its picker closes,
    // the text colour when a choice is confirmed; ids of other pickers pass through untouched.
    OnMessageId(foundation::kColourPickerCloseUpMessage, [colour](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kBkColor) colour(kBkColor, &ScopeAnnotation::bkColor);
        return 0;
    });
    OnMessageId(foundation::kColourPickerSelEndOkMessage, [colour](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kTextColor) colour(kTextColor, &ScopeAnnotation::color);
        return 0;
    });
}

void CScopeCtrlAnnoPpg::FillList() {
    ppg::FillNamedList(ItemAs<wxListBox>(kList), scope_.Annotations(), &ScopeAnnotation::caption,
                       scope_.CurrentAnnotation());
}

void CScopeCtrlAnnoPpg::SelectChosen() {
    // With no row selected the index is negative and the model keeps its current annotation.
    const int index = ItemAs<wxListBox>(kList)->GetSelection();
    if (index >= 0) scope_.SelectAnnotation(index);
}

void CScopeCtrlAnnoPpg::Fill() {
    // Setting a control can raise the same notification as typing, which would write half-filled
    // values back into the model.
    filling_ = true;
    // Rebuilt only when the counts differ, so the usual refresh leaves the rows and their
    // selection alone.
    if (ItemAs<wxListBox>(kList)->GetCount() != scope_.Annotations().size()) FillList();
    SelectChosen();
    ppg::FillCombo(ItemAs<wxComboBox>(kOrientation), {"Horizontal", "Vertical"});
    if (scope_.CurrentAnnotation() >= 0) {
        const ScopeAnnotation& a = scope_.Edit().annotation;
        ItemAs<wxComboBox>(kOrientation)->SetSelection(a.horizontal ? 0 : 1);
        CheckItem(kVisible, a.visible);
        if (auto* p = Picker(kTextColor)) p->SetColour(a.color);
        if (auto* p = Picker(kBkColor)) p->SetColour(a.bkColor);
        SetItemText(kCaption, a.caption);
        SetDouble(kX, a.x);
        SetDouble(kY, a.y);
    }
    filling_ = false;
}

}  // namespace scope
