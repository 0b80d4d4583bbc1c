/*
 * Keeps a combo box's status entries in order: the old ones are removed from anywhere in the list
 * before one new entry is appended and selected.
 */
#include "config/ComboStatus.h"

#include <wx/combobox.h>

namespace config {

bool IsComboStatusEntry(const wxComboBox* combo, int index) {
    if (combo == nullptr || index < 0 || static_cast<unsigned>(index) >= combo->GetCount()) return false;
    const wxString text = combo->GetString(static_cast<unsigned>(index));
    return text.empty() || text == kReadErrorText || text == kNonexistentText;
}

void SetComboStatusText(wxComboBox* combo, int status) {
    if (combo == nullptr) return;
    // Counts down because a deletion moves the later entries up by one; going upwards would skip
    // the entry after each deleted one.
    for (int i = static_cast<int>(combo->GetCount()) - 1; i >= 0; --i)
        if (IsComboStatusEntry(combo, i)) combo->Delete(static_cast<unsigned>(i));
    const char* text = status == 1   ? kReadErrorText
                       : status == 2 ? kNonexistentText
                       : status == 3 ? ""
                                     : nullptr;
    if (text == nullptr) return;
    combo->SetSelection(static_cast<int>(combo->Append(wxString::FromUTF8(text))));
}

}  // namespace config
