/*
 * Turns plain values into what the pages need: control specs from dialog-unit coordinates, list
 * and combo entries from UTF-8 strings, and edit text from numbers. The functions keep no state
 * apart from two constant name tables, each built on its first call.
 */
#pragma once
// What the pages of the scope graph's property dialog share: their layout helpers and lists.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <wx/combobox.h>
#include <wx/listbox.h>

#include "platform/ui/ControlHost.h"

namespace scope::ppg {

// A page's list of its items by name, the current one selected.
template <typename Items, typename Item>
void FillNamedList(wxListBox* list, const Items& items, std::string Item::*name, int current) {
    // Clearing first lets the list be refilled at will. A current of -1 selects the first item; an
    // empty list gets no selection, as there is no index to give.
    list->Clear();
    for (const Item& item : items) list->Append(wxString::FromUTF8(item.*name));
    if (!items.empty()) list->SetSelection(std::max(current, 0));
}

// A name's position is its combo index: "Solid" is 0 and "None" is 5, while in PointTypes "None"
// is 0. Inserting a name shifts those after it.
inline const std::vector<std::string>& LineTypes() {
    static const std::vector<std::string> types = {
        "Solid", "Dashed",  "Dotted",  "Dash-Dotted", "Dash-Dot-Dotted",
        "None",  "XY Step", "YX Step", "Bars",        "Stick"};
    return types;
}

inline const std::vector<std::string>& PointTypes() {
    static const std::vector<std::string> types = {"None",         "Dots",           "Rectangles",
                                                   "Diamonds",     "Asterisks",      "Down Triangles",
                                                   "Up Triangles", "Left Triangles", "Right Triangles"};
    return types;
}

inline platform::ui::ControlSpec At(int id, platform::ui::ControlKind kind, std::string caption, unsigned s,
                                    int x, int y, int cx, int cy) {
    return platform::ui::ControlSpec(id, kind, std::move(caption), s, platform::ui::DluRect{x, y, cx, cy});
}

// Sits 2 units lower than the given y, so a label and an edit can share one y: 50 puts the text at
// 52.
inline platform::ui::ControlSpec Label(std::string caption, int x, int y, int cx) {
    return At(-1, platform::ui::ControlKind::Static, std::move(caption), 0, x, y + 2, cx, 8);
}

inline void FillCombo(wxComboBox* combo, const std::vector<std::string>& texts) {
    combo->Clear();
    for (const std::string& t : texts) combo->Append(wxString::FromUTF8(t));
}

// Ten significant digits without trailing zeros: 0.1 gives "0.1", 12345678901 gives
// "1.23456789e+10".
inline std::string PrintG(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace scope::ppg
