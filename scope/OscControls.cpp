/*
 * Reaches the drop lists and progress bars of a window by control id, so that the oscilloscope
 * windows need not handle the wx controls themselves. Each helper looks its control up anew and,
 * when there is none of the expected type, does nothing or returns -1, 0 or an empty text. Texts
 * are UTF-8 for the callers and are converted on the way in and out.
 */
#include "scope/OscControls.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/gauge.h>

namespace scope {

void FillList(platform::ui::ControlHost& host, int id, const std::vector<std::string>& texts) {
    auto* combo = host.ItemAs<wxComboBox>(id);
    if (combo == nullptr) return;
    combo->Clear();
    for (const std::string& t : texts) combo->Append(wxString::FromUTF8(t));
    combo->SetSelection(wxNOT_FOUND);
}

int ListSelection(const platform::ui::ControlHost& host, int id) {
    auto* combo = host.ItemAs<wxComboBox>(id);
    return combo == nullptr ? -1 : combo->GetSelection();
}

void SelectListEntry(platform::ui::ControlHost& host, int id, int index) {
    auto* combo = host.ItemAs<wxComboBox>(id);
    if (combo == nullptr) return;
    // An index outside the list clears the selection: with 3 entries, 2 is selected, while 3 and
    // -1 leave none.
    combo->SetSelection(index >= 0 && index < static_cast<int>(combo->GetCount()) ? index : wxNOT_FOUND);
}

int FindListEntry(const platform::ui::ControlHost& host, int id, const std::string& text) {
    auto* combo = host.ItemAs<wxComboBox>(id);
    if (combo == nullptr) return -1;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        if (combo->GetString(i).utf8_string() == text) return static_cast<int>(i);
    return -1;
}

std::string ListText(const platform::ui::ControlHost& host, int id) {
    auto* combo = host.ItemAs<wxComboBox>(id);
    if (combo == nullptr || combo->GetSelection() == wxNOT_FOUND) return {};
    return combo->GetString(static_cast<unsigned>(combo->GetSelection())).utf8_string();
}

int ListCount(const platform::ui::ControlHost& host, int id) {
    auto* combo = host.ItemAs<wxComboBox>(id);
    return combo == nullptr ? 0 : static_cast<int>(combo->GetCount());
}

void SetProgressRange(platform::ui::ControlHost& host, int id, int range) {
    // A range of 0 or less becomes 1, so the bar is not given an empty range.
    if (auto* gauge = host.ItemAs<wxGauge>(id)) gauge->SetRange(std::max(range, 1));
}

void SetProgressPosition(platform::ui::ControlHost& host, int id, int position) {
    // Clamped to the current range, so the range has to be set first: with range 1, position 50
    // becomes 1.
    if (auto* gauge = host.ItemAs<wxGauge>(id)) gauge->SetValue(std::clamp(position, 0, gauge->GetRange()));
}

int ProgressPosition(const platform::ui::ControlHost& host, int id) {
    auto* gauge = host.ItemAs<wxGauge>(id);
    return gauge == nullptr ? 0 : gauge->GetValue();
}

void AddListEntry(platform::ui::ControlHost& host, int id, const std::string& text) {
    if (auto* combo = host.ItemAs<wxComboBox>(id)) combo->Append(wxString::FromUTF8(text));
}

}  // namespace scope
