/*
 * Chooses how the labels of the bottom and left axes are written. The axis combo decides which of
 * the two sets of scope fields the handlers work on, and the type combo decides which table of
 * ready formats is listed. Picking a template only types its format into the edit field; the
 * change handler of that field is the one place that stores the format. Fill loads the field for
 * the chosen axis with filling_ raised, so that loading does not store anything.
 */
#include "scope/ScopePropertyDialog.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/listbox.h>

#include "scope/ScopeCtrl.h"
#include "scope/ScopePropertyParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::Notify;
namespace style = platform::ui::style;
using ppg::At;
using ppg::Label;

// --- format page ---------------------------------------------------------

const std::vector<CScopeCtrlFormatPpg::Template>& CScopeCtrlFormatPpg::Templates(int type) {
    // The position of a table is the row of the type combo filled in Fill, and rows 3 and 4 are
    // the ones treated as time, so all three places must change together. Each pair holds the text
    // shown in the list and the format stored. The first three tables use printf formats, where %%
    // prints one percent sign, and the last two use strftime formats.
    static const std::vector<Template> kTables[5] = {
        {{".", "%g"}, {".#", "%.1f"}, {".##", "%.2f"}, {".###", "%.3f"}, {".####", "%.4f"}},
        {{"e", "%.e"},
         {".#e", "%.1e"},
         {".##e", "%.2e"},
         {".###e", "%.3e"},
         {".####e", "%.4e"},
         {"E", "%.E"},
         {".#E", "%.1E"},
         {".##E", "%.2E"},
         {".###E", "%.3E"},
         {".####E", "%.4E"}},
        {{"V", "%g V"},
         {"A", "%g A"},
         {"Hz", "%g Hz"},
         {"g", "%g g"},
         {"Deg", "%g Deg"},
         {". %", "%g %%"},
         {".# %", "%.1f %%"},
         {".## %", "%.2f %%"},
         {"$ .", "$ %g"},
         {"$ .#", "$ %.1f"},
         {"$ .##", "$ %.2f"}},
        {{"ddd/mmm/yyy", "%d %a/%B/%Y"},
         {"dd/mm/yy", "%d/%b/%Y"},
         {"d/m/y", "%d/%m/%Y"},
         {"m/y", "%b/%Y"},
         {"d/m", "%d/%B"}},
        {{"h:m:s", "%H:%M:%S"}, {"hh:m", "%H %p/%M"}, {"h:m", "%H:%M"}, {"m:s", "%M:%S"}},
    };
    // A type outside the tables still gives a valid one: -1, for no choice, gives the number table
    // and anything above 4 the time table.
    return kTables[std::clamp(type, 0, 4)];
}

CScopeCtrlFormatPpg::CScopeCtrlFormatPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            Label("Axis", 5, 5, 40),
                            At(kAxis, ControlKind::Combo, "", style::DropList, 50, 5, 80, 13),
                            Label("Type", 5, 22, 40),
                            At(kType, ControlKind::Combo, "", style::DropList, 50, 22, 80, 13),
                            Label("Templates", 140, 5, 60),
                            At(kTemplates, ControlKind::ListBox, "", 0, 140, 16, 100, 110),
                            Label("Format", 5, 40, 40),
                            At(kFormat, ControlKind::Edit, "", 0, 50, 40, 80, 12),
                            At(kDefault, ControlKind::Button, "Default", 0, 50, 58, 50, 14),
                        }) {
    // Fill keeps the chosen axis, because it fills the axis combo only while that is empty.
    OnCommand(kAxis, Notify::SelChanged, [this] { Fill(); });
    OnCommand(kType, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kType)->GetSelection();
        // The axis counts as time from type 3 up, so Date and Time set the flag and the others
        // clear it. The format text stays as it was until a template is picked or typed.
        FillTemplates(type);
        (XAxis() ? scope_.xTime : scope_.yTime) = type >= 3;
        scope_.Refresh(false);
    });
    OnCommand(kTemplates, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kType)->GetSelection();
        const int index = ItemAs<wxListBox>(kTemplates)->GetSelection();
        const auto& table = Templates(type);
        // Rows were added in table order, so the row number finds the format. The test covers a
        // list without a choice, which reports a negative row.
        if (index >= 0 && index < static_cast<int>(table.size()))
            Type(kFormat, table[static_cast<size_t>(index)].format);
    });
    OnCommand(kFormat, Notify::Changed, [this] {
        if (filling_) return;
        (XAxis() ? scope_.formatAxisBottom : scope_.formatAxisLeft) = GetItemText(kFormat);
        scope_.Refresh(false);
    });
    OnCommand(kDefault, Notify::Clicked, [this] {
        // Choosing an entry from code raises no event in wxWidgets, so the work of the type
        // handler, clearing the time flag and listing the templates, is repeated here.
        ItemAs<wxComboBox>(kType)->SetSelection(0);
        (XAxis() ? scope_.xTime : scope_.yTime) = false;
        FillTemplates(0);
        // Typed last, once the time flag is cleared, so that the number format is not used on an
        // axis still marked as time.
        Type(kFormat, "%g");
    });
}

// Only row 1 means the left axis. An axis combo with nothing chosen counts as the bottom one.
bool CScopeCtrlFormatPpg::XAxis() const {
    return ItemAs<wxComboBox>(kAxis)->GetSelection() != 1;
}

void CScopeCtrlFormatPpg::FillTemplates(int type) {
    auto* list = ItemAs<wxListBox>(kTemplates);
    list->Clear();
    // The list is already cleared at this point, so an unknown type leaves it empty instead of
    // showing the table that the clamp in Templates would give.
    if (type < 0) return;
    for (const Template& t : Templates(type)) list->Append(wxString::FromUTF8(t.shown));
}

void CScopeCtrlFormatPpg::Fill() {
    filling_ = true;
    auto* axis = ItemAs<wxComboBox>(kAxis);
    // The combos are filled once only; filling them at each call would throw away the axis the
    // user has just switched to.
    if (axis->GetCount() == 0) {
        ppg::FillCombo(axis, {"Bottom", "Left"});
        axis->SetSelection(0);
        ppg::FillCombo(ItemAs<wxComboBox>(kType), {"Number", "Exponential", "Symbolic", "Date", "Time"});
    }
    const bool x = XAxis();
    SetItemText(kFormat, x ? scope_.formatAxisBottom : scope_.formatAxisLeft);
    // The scope stores a time flag per axis, not the type. The page therefore reopens on Date for
    // a time axis and on Number for any other, whichever type was picked before.
    const int type = (x ? scope_.xTime : scope_.yTime) ? 3 : 0;
    ItemAs<wxComboBox>(kType)->SetSelection(type);
    FillTemplates(type);
    filling_ = false;
}

}  // namespace scope
