/*
 * Builds the generic bus page from the BUS element, turns cell values and raw byte buffers into
 * text, and computes where each group and item goes. ParseGenericBus fills groups and items with
 * resolved margins and widths, so the later steps need no access to the XML. FitGenericPage may
 * then widen titles and margins in the page, and has to run before LayoutGenericPage, which only
 * reads them and returns rectangles. ItemValueText and FormatDomainText are independent of the
 * layout and produce the shown text from a cell or a buffer.
 */
#include "config/BusGenericItems.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "config/PrintfSpec.h"
#include "foundation/XmlNode.h"

namespace config {

using foundation::CXmlNode;

namespace {

// Gives the first direct child of that name. Null in gives null out, so lookups can be nested
// without a check at each level, as for the Margin inside a missing Default.
const CXmlNode* Child(const CXmlNode* node, const char* name) {
    if (node == nullptr) return nullptr;
    for (const CXmlNode* child : node->Children())
        if (child->Name() == name) return child;
    return nullptr;
}

// m arrives by value with the inherited margins and a missing attribute keeps its value, so calls
// chain from built-in numbers through the page defaults to the group's own.
Margins ReadMargins(const CXmlNode* node, Margins m) {
    if (node == nullptr) return m;
    m.left = node->GetAttributeInt("left", m.left);
    m.top = node->GetAttributeInt("top", m.top);
    m.right = node->GetAttributeInt("right", m.right);
    m.bottom = node->GetAttributeInt("bottom", m.bottom);
    m.horz = node->GetAttributeInt("horz", m.horz);
    m.vert = node->GetAttributeInt("vert", m.vert);
    return m;
}

void ReadItem(const CXmlNode& node, PEdit& item, int defaultAlign) {
    item.address = node.GetAttribute("address");
    item.mask = node.GetAttributeInt("mask", -1);
    item.align = node.GetAttributeInt("align", defaultAlign);
    item.savepp = node.GetAttributeBool("savepp", true);
    item.format = node.GetAttribute("format");
    if (node.GetAttributeBool("readonly", false)) item.readOnly = true;
}

}  // namespace

GenericBusPage ParseGenericBus(const CXmlNode* bus) {
    GenericBusPage page;
    if (bus == nullptr) return page;
    page.hasBus = true;
    page.format = bus->GetAttributeInt("format", 0);
    // One sequence numbers the items of the whole page in the order they are created, so a change
    // in that order changes the ids.
    int nextId = PEdit::kFirstId;
    int defaultAlign = 0;
    Margins groupMargins{18, 18, 37, 9, 18, 5};
    int titleWidth = 180, editWidth = 80, unitWidth = 0;
    if (page.format == 0) {
        PGroup address;
        address.title = "Bus address:";
        address.columns = 2;
        address.margins = {3, 10, 9, 9, 158, 5};
        address.titleWidth = 185;
        address.editWidth = 70;
        auto add = [&](const char* title, const char* variable) {
            PEdit item;
            item.id = nextId++;
            item.title = title;
            item.address = variable;
            item.titleWidth = address.titleWidth;
            item.editWidth = address.editWidth;
            address.items.push_back(std::move(item));
        };
        add("Bus address:", "MainPortAddressActual");
        add("Configured station alias (switch value):", "DipSwitches");
        page.groups.push_back(std::move(address));
        titleWidth = 170;
        editWidth = 170;
    } else {
        page.caption = bus->GetAttribute("title");
        if (page.caption.empty()) page.caption = bus->GetAttribute("Type");
        page.margins = ReadMargins(Child(bus, "Margin"), page.margins);
        const CXmlNode* defaults = Child(bus, "Default");
        groupMargins = ReadMargins(Child(defaults, "Margin"), groupMargins);
        if (const CXmlNode* width = Child(defaults, "Width")) {
            titleWidth = width->GetAttributeInt("title", titleWidth);
            editWidth = width->GetAttributeInt("edit", editWidth);
            unitWidth = width->GetAttributeInt("ua", unitWidth);
        }
        if (const CXmlNode* edit = Child(defaults, "Edit")) defaultAlign = edit->GetAttributeInt("align", 0);
    }
    for (const CXmlNode* node : bus->Children()) {
        if (node->Name() != "Group") continue;
        PGroup group;
        group.hasTitle = node->FindAttribute("title") != nullptr;
        group.title = node->GetAttribute("title");
        group.margins = groupMargins;
        group.titleWidth = titleWidth;
        group.editWidth = editWidth;
        group.unitWidth = unitWidth;
        if (page.format == 0) {
            const int name = node->GetAttributeInt("name", 0);
            // In format 0 the number in "name" places the group: 0 (also when missing) and 2 start
            // a new row, others continue the current one.
            group.newLine = name == 0 || name == 2;
        } else {
            group.columns = node->GetAttributeInt("column", 1);
            group.newLine = node->GetAttributeBool("newline", false);
        }
        // A group's own margins and widths count in either layout.
        group.margins = ReadMargins(Child(node, "Margin"), group.margins);
        if (const CXmlNode* width = Child(node, "Width")) {
            group.titleWidth = width->GetAttributeInt("title", group.titleWidth);
            group.editWidth = width->GetAttributeInt("edit", group.editWidth);
            group.unitWidth = width->GetAttributeInt("ua", group.unitWidth);
        }
        for (const CXmlNode* edit : node->Children()) {
            if (edit->Name() != "Edit") continue;
            PEdit item;
            item.id = nextId++;
            item.title = edit->GetAttribute("title");
            item.unit = edit->GetAttribute("ua");
            item.titleWidth = group.titleWidth;
            item.editWidth = group.editWidth;
            item.unitWidth = group.unitWidth;
            ReadItem(*edit, item, defaultAlign);
            for (const CXmlNode* choice : edit->Children()) {
                if (choice->Name() != "Item") continue;
                item.choices.push_back({choice->GetAttribute("title"), choice->GetAttributeInt("mask", -1),
                                        choice->GetAttributeInt("value", 0)});
            }
            group.items.push_back(std::move(item));
        }
        // A second pass, so check boxes follow all edits of the group in items and ids, whatever
        // their order in the document.
        for (const CXmlNode* check : node->Children()) {
            if (check->Name() != "Check") continue;
            PEdit item;
            item.id = nextId++;
            item.title = check->GetAttribute("title");
            item.check = true;
            item.titleWidth = group.titleWidth;
            item.editWidth = check->GetAttributeInt("width", group.editWidth);
            item.unitWidth = 0;
            ReadItem(*check, item, defaultAlign);
            group.items.push_back(std::move(item));
        }
        page.groups.push_back(std::move(group));
    }
    return page;
}

std::string ItemValueText(const PEdit& item, bool isSigned, uint8_t cellStatus, uint32_t cellValue) {
    if (cellStatus != 0) return {};
    // The item's mask selects bits but does not shift them: mask 0xF0 on 0x23 gives 32, and
    // choices are compared with that.
    const uint32_t v = static_cast<uint32_t>(item.mask) & cellValue;
    char text[64];
    if (item.choices.empty()) {
        // Shows a negative number only when bit 31 survives the mask: 0xFFFFFFFF prints -1 with
        // mask -1 but 65535 with mask 0xFFFF.
        if (isSigned)
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(v)));
        else
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
        return text;
    }
    // The first match wins, so a choice with mask 0 and value 0 fits everything and belongs after
    // the specific ones.
    for (const VPItem& choice : item.choices)
        if ((static_cast<uint32_t>(choice.mask) & v) == static_cast<uint32_t>(choice.value))
            return choice.title;
    std::snprintf(text, sizeof text, "[%lu, 0x%x]", static_cast<unsigned long>(v), v);
    return text;
}

namespace {

// A number of a field's offset; none for an empty text.
bool Offset(const std::string& text, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str();
}

}  // namespace

// Reads a field of the form first:last,spec, where last is exclusive and the bytes are
// little-endian. "2:4,u" with 0x10 and 0x01 in bytes 2 and 3 gives 0x0110, printed as 272. A
// malformed field gives an empty text.
std::string FormatDomainField(const std::string& field, const uint8_t* buffer, size_t size) {
    const size_t comma = field.find(',');
    if (comma == std::string::npos || comma == 0) return {};
    const std::string spec = field.substr(comma + 1);
    const size_t colon = field.find(':');
    if (colon == std::string::npos || colon > comma) return {};
    long first = 0, last = static_cast<long>(size);
    // Offset may store strtol's 0 even when it finds no number, so both ends are set again on
    // failure: the start to 0, the end to the buffer size.
    if (!Offset(field.substr(0, colon), &first)) first = 0;
    if (first < 0) first = 0;
    if (!Offset(field.substr(colon + 1, comma - colon - 1), &last)) last = static_cast<long>(size);
    if (last > static_cast<long>(size)) last = static_cast<long>(size);
    const long width = last - first;
    if (buffer == nullptr || first + width > static_cast<long>(size)) return {};
    const uint8_t* p = buffer + first;
    uint32_t value = 0;
    // Only widths of 1, 2 and 4 bytes produce text. The bytes are zero-extended, so a single 0xFF
    // printed with "d" shows 255, while four of them show -1.
    if (width == 1)
        value = p[0];
    else if (width == 2)
        value = static_cast<uint32_t>(p[0] | (p[1] << 8));
    else if (width == 4)
        value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    else
        return {};
    // An integer conversion with flags, width and precision of two digits at most; a length
    // modifier is taken with the type it names.
    const std::optional<PrintfSpec> parsed = ParsePrintfSpec(spec, 2);
    // The spec comes from the field and becomes a real snprintf format, so just the conversions
    // that take one integer pass; %s or %n would treat the number as a pointer.
    if (!parsed || std::string_view("diuxXoc").find(parsed->conversion) == std::string_view::npos ||
        parsed->length == "L" || (parsed->conversion == 'c' && !parsed->length.empty()))
        return {};
    const bool isSigned = parsed->conversion == 'd' || parsed->conversion == 'i' || parsed->conversion == 'c';
    const std::string format = "%" + spec;
    char text[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The argument type has to match the length modifier, since a mismatch in a variadic call is
    // undefined behaviour; going through int32_t extends the sign to the wider type.
    if (parsed->length == "ll") {
        if (isSigned)
            std::snprintf(text, sizeof text, format.c_str(),
                          static_cast<long long>(static_cast<int32_t>(value)));
        else
            std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned long long>(value));
    } else if (parsed->length == "l") {
        if (isSigned)
            std::snprintf(text, sizeof text, format.c_str(), static_cast<long>(static_cast<int32_t>(value)));
        else
            std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned long>(value));
    } else if (isSigned) {
        std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(value));
    } else {
        std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned>(value));
    }
#pragma GCC diagnostic pop
    return text;
}

// Copies plain text and replaces each {field}: "T={0:1,d} C" with a first byte of 25 gives "T=25
// C". An empty or refused field leaves nothing in its place.
std::string FormatDomainText(const std::string& format, const uint8_t* buffer, size_t size) {
    std::string out;
    size_t from = 0;
    while (from < format.size()) {
        const size_t open = format.find('{', from);
        if (open == std::string::npos) break;
        const size_t close = format.find('}', open + 1);
        if (close == std::string::npos) break;  // an open "{" is copied as it stands
        out.append(format, from, open - from);
        const std::string field = format.substr(open + 1, close - open - 1);
        if (!field.empty()) out += FormatDomainField(field, buffer, size);
        from = close + 1;
    }
    if (from < format.size()) out.append(format, from, std::string::npos);
    return out;
}

PageLayout LayoutGenericPage(const GenericBusPage& page, int frameLeft, int frameTop, int rowHeight) {
    PageLayout layout;
    const Margins& pm = page.margins;
    int x = frameLeft + pm.left, y = frameTop + pm.top;
    int rowTall = 0, rightMost = 0;
    for (const PGroup& group : page.groups) {
        GroupPlace place;
        const int n = static_cast<int>(group.items.size());
        const Margins& m = group.margins;
        const int columns = std::max(1, group.columns);
        int width = 0, height = 0;
        if (n > 0) {
            // Rounds up: 5 items in 2 columns need (5 + 1) / 2 = 3 rows.
            const int rows = (n + columns - 1) / columns;
            // The gap lies between columns only, so one is taken off again: two columns of 255
            // with a gap of 10 make 2 * 265 - 10 = 520, plus the side margins.
            width = (group.titleWidth + group.editWidth + group.unitWidth + m.horz) * columns + m.left +
                    m.right - m.horz;
            height = (m.vert + rowHeight) * rows + m.top + m.bottom - m.vert;
        }
        // The tallest group of the row just ended sets the step down, and the height starts over
        // for the new row.
        if (group.newLine) {
            y += rowTall + pm.vert;
            rowTall = 0;
            x = frameLeft + pm.left;
        }
        place.frame = {x, y, width, height};
        if (width > 0) {
            int px = x + m.left, py = y + m.top, column = 0;
            for (const PEdit& item : group.items) {
                ItemPlace ip;
                if (item.check) {
                    // Align 1 centres the box in the title column: title 180 and edit 80 start it
                    // 50 to the right.
                    ip.value = item.align == 1 ? LayoutRect{px + (item.titleWidth - item.editWidth) / 2, py,
                                                            item.editWidth, rowHeight}
                                               : LayoutRect{px, py, item.titleWidth, rowHeight};
                } else {
                    ip.title = {px, py, item.titleWidth, rowHeight};
                    ip.value = {px + item.titleWidth, py, item.editWidth, rowHeight};
                    // The unit starts 4 after the value and loses those 4 in width, so a unit
                    // column below 5 shows none.
                    if (item.unitWidth > 0 && !item.unit.empty() && item.unitWidth - 4 >= 1) {
                        ip.hasUnit = true;
                        ip.unit = {px + item.titleWidth + item.editWidth + 4, py, item.unitWidth - 4,
                                   rowHeight};
                    }
                }
                place.items.push_back(ip);
                if (++column == columns) {
                    column = 0;
                    px = x + m.left;
                    py += rowHeight + m.vert;
                } else {
                    px += item.titleWidth + item.editWidth + item.unitWidth + m.horz;
                }
            }
        }
        layout.groups.push_back(std::move(place));
        rightMost = std::max(rightMost, x + width);
        rowTall = std::max(rowTall, height);
        // An empty group has no size but still takes its place in layout.groups and one gap, which
        // keeps the indices equal to those of page.groups.
        x += width + pm.horz;
    }
    layout.width = rightMost + pm.right - frameLeft;
    layout.height = y + rowTall + pm.bottom - frameTop;
    return layout;
}

void FitGenericPage(GenericBusPage& page, const std::function<int(const PEdit&)>& titleNeed,
                    int buttonsWidth) {
    for (PGroup& group : page.groups) {
        int title = group.titleWidth;
        // All titles in a group share the widest need, which keeps the value column aligned.
        // Centred check boxes are left out here; their editWidth grows instead.
        for (const PEdit& item : group.items)
            if (!(item.check && item.align == 1)) title = std::max(title, titleNeed(item));
        group.titleWidth = title;
        for (PEdit& item : group.items) {
            item.titleWidth = title;
            // A centred check box is as wide as its value column.
            if (item.check && item.align == 1) item.editWidth = std::max(item.editWidth, titleNeed(item));
        }
        group.margins.right = std::max(group.margins.right, buttonsWidth);
        // The right margin makes room after the last column only; inner columns need the same
        // width in the gap.
        if (group.columns > 1) group.margins.horz = std::max(group.margins.horz, buttonsWidth);
    }
}

}  // namespace config
