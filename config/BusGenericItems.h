#pragma once
// The page built from the description's BUS element for the buses without a fixed page: its
// groups of labelled values, how each value reads as text (long variables through a template of
// byte fields), and where every control goes. Nothing here needs a window.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace foundation {
class CXmlNode;
}

namespace config {

// A choice of an item: its title shows when (value & mask) == the choice's value.
struct VPItem {
    std::string title;
    int32_t mask = -1;
    int32_t value = 0;
};

// One labelled value of the page.
struct PEdit {
    static constexpr int kFirstId = 29010;
    int id = 0;
    std::string title, address, unit, format;
    int32_t mask = -1;
    int align = 0;  // 1 centre, 2 right, else left
    bool savepp = true;
    bool readOnly = false;
    bool check = false;
    int titleWidth = 100, editWidth = 100, unitWidth = 0;
    std::vector<VPItem> choices;

    // A drop list: writable with two choices or more.
    bool IsCombo() const { return !check && !readOnly && choices.size() >= 2; }
};

struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0, horz = 0, vert = 0;
};

struct PGroup {
    std::string title;
    bool hasTitle = false;
    int columns = 1;
    bool newLine = false;
    Margins margins;
    int titleWidth = 0, editWidth = 0, unitWidth = 0;
    std::vector<PEdit> items;
};

struct GenericBusPage {
    bool hasBus = false;
    int format = 0;
    std::string caption = "EtherCAT";
    Margins margins{9, 18, 9, 9, 18, 9};
    std::vector<PGroup> groups;
};

GenericBusPage ParseGenericBus(const foundation::CXmlNode* bus);

// The text of a value (cellStatus 0 valid) of at most four bytes.
std::string ItemValueText(const PEdit& item, bool isSigned, uint8_t cellStatus, uint32_t cellValue);
// A long variable's bytes through the item's template.
std::string FormatDomainText(const std::string& format, const uint8_t* buffer, size_t size);
// One "first:last,conversion" field; empty when it cannot be read or printed.
std::string FormatDomainField(const std::string& field, const uint8_t* buffer, size_t size);

// The value to write for a masked item: its bits from the typed value, the others as the drive
// holds them.
inline uint32_t MergeMasked(uint32_t cell, uint32_t typed, int32_t mask) {
    const uint32_t m = static_cast<uint32_t>(mask);
    return (cell & ~m) | (typed & m);
}

// ---- layout ----
struct LayoutRect {
    int x = 0, y = 0, width = 0, height = 0;
};
struct ItemPlace {
    LayoutRect title, value, unit;  // check boxes: value only (the box with its title)
    bool hasUnit = false;
};
struct GroupPlace {
    LayoutRect frame;
    std::vector<ItemPlace> items;
};
struct PageLayout {
    std::vector<GroupPlace> groups;
    int width = 0, height = 0;  // the page's (and its group box's) size
};
// frameLeft/frameTop: the page's group box; rowHeight: 20 pixels, or the controls' best height
// when taller.
PageLayout LayoutGenericPage(const GenericBusPage& page, int frameLeft, int frameTop, int rowHeight = 20);

// Where the theme's text and buttons are wider than the description's pixels allow: a group's title
// width raised to the widest its items need (titleNeed: the title's text, or a check box with its
// text), and the room right of a value (the group's right margin, and between columns) raised to
// hold "W" and "X" (buttonsWidth).
void FitGenericPage(GenericBusPage& page, const std::function<int(const PEdit&)>& titleNeed,
                    int buttonsWidth);

}  // namespace config
