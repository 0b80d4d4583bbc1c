// The scope graph's look and view as XML text, kept in settings and graphic files.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "scope/ScopeModel.h"

namespace scope {

using foundation::CXmlDocument;
using foundation::CXmlNode;

namespace {

// Shortest text that reads back as the same double, in the C locale.
std::string DoubleText(double value) {
    // A double's shortest text takes at most 24 characters, as in -1.7976931348623157e+308.
    // to_chars writes no closing null, so the string is built from the two pointers.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Flags come through here as 0 or 1 and colours as one decimal number: red 255, green 128, blue 0
// is 255 + 128 * 256, written as "33023".
void SetLong(CXmlNode& node, const char* name, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    node.SetAttribute(name, text);
}

void SetShort(CXmlNode& node, const char* name, short value) {
    char text[12];
    std::snprintf(text, sizeof text, "%hd", value);
    node.SetAttribute(name, text);
}

void SetDouble(CXmlNode& node, const char* name, double value) {
    node.SetAttribute(name, DoubleText(value));
}

// The last argument is the field's present value, handed on as the default. The readers below work
// the same way, which lets a text that gives only some attributes change only those.
long ReadLong(const CXmlNode& node, const char* name, long value) {
    return node.GetAttributeInt(name, static_cast<int32_t>(value));
}

short ReadShort(const CXmlNode& node, const char* name, short value) {
    return static_cast<short>(node.GetAttributeInt(name, value));
}

// Any number other than 0 counts as true.
bool ReadFlag(const CXmlNode& node, const char* name, bool value) {
    return node.GetAttributeInt(name, value ? 1 : 0) != 0;
}

COLORREF ReadColour(const CXmlNode& node, const char* name, COLORREF value) {
    return static_cast<COLORREF>(node.GetAttributeInt(name, static_cast<int32_t>(value)));
}

// The string is both the default and the result.
void ReadText(const CXmlNode& node, const char* name, std::string& value) {
    value = node.GetAttribute(name, value);
}

}  // namespace

// Writes a root "xml" with Graph, Elements and, where there are any, Annotations and Cursors. The
// node and attribute names are the file format: LoadSettings looks them up by the same spelling,
// so a name changed here must change there too, and older files would then lose that value.
std::string CScopeModel::SaveSettings() const {
    CXmlDocument document;
    CXmlNode& root = document.Root();
    root.SetName("xml");
    CXmlNode* graph = root.AddChild("Graph");
    graph->SetAttribute("Caption", caption);
    SetLong(*graph, "AxisColor", static_cast<long>(axisColor));
    SetLong(*graph, "GridColor", static_cast<long>(gridColor));
    SetLong(*graph, "LabelColor", static_cast<long>(labelColor));
    SetLong(*graph, "CursorColor", static_cast<long>(cursorColor));
    graph->SetAttribute("XLabel", xLabel);
    graph->SetAttribute("YLabel", yLabel);
    SetLong(*graph, "XLog", xLog);
    SetLong(*graph, "YLog", yLog);
    SetLong(*graph, "ControlFrameColor", static_cast<long>(controlFrameColor));
    SetLong(*graph, "PlotAreaColor", static_cast<long>(plotAreaColor));
    SetShort(*graph, "FrameStyle", frameStyle);
    graph->SetAttribute("FormatAxisBottom", formatAxisBottom);
    graph->SetAttribute("FormatAxisLeft", formatAxisLeft);
    SetLong(*graph, "XTime", xTime);
    SetLong(*graph, "YTime", yTime);
    SetLong(*graph, "ShowScrollBar", showScrollBar);
    graph->SetAttribute("XName", xName);
    SetLong(*graph, "PropertyPageEnabled", propertyPageEnabled);
    CXmlNode* grid = graph->AddChild("Grid");
    SetLong(*grid, "Show", gridShow);
    SetShort(*grid, "nx", nx);
    SetShort(*grid, "ny", ny);
    // Axes hangs under Grid, not under Graph, and the load looks for it only there.
    CXmlNode* axes = grid->AddChild("Axes");
    SetShort(*axes, "xPos", xPos);
    SetShort(*axes, "xDiv", xDiv);
    SetShort(*axes, "yPos", yPos);
    SetShort(*axes, "yDiv", yDiv);
    SetLong(*axes, "xColor", static_cast<long>(xColor));
    SetLong(*axes, "yColor", static_cast<long>(yColor));
    CXmlNode* popup = graph->AddChild("Popup");
    SetShort(*popup, "Show", popupShow);
    SetShort(*popup, "X", popupX);
    SetShort(*popup, "Y", popupY);
    // The ranges are attributes of Graph itself. They are written as shortest exact text, so a
    // view that is saved and loaded gets back the very same limits.
    SetDouble(*graph, "XUnitxGrid", xUnitxGrid);
    SetDouble(*graph, "XMin", xMin);
    SetDouble(*graph, "XMax", xMax);
    SetDouble(*graph, "YMin", yMin);
    SetDouble(*graph, "YMax", yMax);
    SetDouble(*graph, "AXMin", axMin);
    SetDouble(*graph, "AXMax", axMax);
    SetDouble(*graph, "AYMin", ayMin);
    SetDouble(*graph, "AYMax", ayMax);

    CXmlNode* list = root.AddChild("Elements");
    for (const CGraphElement& e : elements_) {
        CXmlNode* node = list->AddChild("Elem");
        // The ID ties this node to its element on loading; the order of the nodes does not matter.
        SetLong(*node, "ID", e.id);
        node->SetAttribute("Name", e.name);
        SetLong(*node, "Mode", e.mode);
        SetLong(*node, "LineColor", static_cast<long>(e.lineColor));
        SetLong(*node, "PointColor", static_cast<long>(e.pointColor));
        SetLong(*node, "Linetype", e.linetype);
        SetLong(*node, "Width", e.width);
        SetLong(*node, "PointSymbol", e.pointSymbol);
        SetLong(*node, "SolidPoint", e.solidPoint);
        SetLong(*node, "ShowScale", e.showScale);
        SetLong(*node, "Anchor", e.anchor);
        SetLong(*node, "Identify", e.identify);
        // Units per division, worked out from the present range and scale: a range of 10 with Ny()
        // at 8 and a scale of 2.5 gives 10 / (8 * 2.5) = 0.5. The load turns this back into the
        // scale and does not read the Scale attribute, so the two formulas must stay each other's
        // inverse.
        SetDouble(*node, "UnitxGrid", (yMax - yMin) / (Ny() * e.scale));
        SetDouble(*node, "Offset", e.offset);
        SetDouble(*node, "Scale", e.scale);
    }
    // Without annotations the node is left out, and loading such a text leaves the annotations of
    // the model as they are. Cursors below follow the same rule.
    if (!annotations_.empty()) {
        CXmlNode* annos = root.AddChild("Annotations");
        for (const ScopeAnnotation& a : annotations_) {
            CXmlNode* node = annos->AddChild("Anno");
            SetLong(*node, "Visible", a.visible);
            SetLong(*node, "Color", static_cast<long>(a.color));
            SetLong(*node, "BkColor", static_cast<long>(a.bkColor));
            SetLong(*node, "Horizontal", a.horizontal);
            node->SetAttribute("Caption", a.caption);
            SetDouble(*node, "x", a.x);
            SetDouble(*node, "y", a.y);
        }
    }
    if (!cursors_.empty()) {
        CXmlNode* list2 = root.AddChild("Cursors");
        for (const ScopeCursor& c : cursors_) {
            CXmlNode* node = list2->AddChild("Cursor");
            node->SetAttribute("Name", c.name);
            SetLong(*node, "Visible", c.visible);
            SetLong(*node, "Color", static_cast<long>(c.color));
            SetLong(*node, "Style", c.style);
            SetLong(*node, "Mode", c.mode);
            SetLong(*node, "Deletable", c.deletable);
            SetLong(*node, "Linetype", c.linetype);
            SetDouble(*node, "x", c.x);
            SetDouble(*node, "y", c.y);
        }
    }
    std::string text;
    document.GetXml(text);
    return text;
}

// Lays the text over the present state: it updates the graph's fields and the items that already
// exist, and creates or removes none. Text that does not parse changes no setting, yet the closing
// steps still run, with the present range.
int CScopeModel::LoadSettings(const std::string& text) {
    CXmlDocument document;
    const bool parsed = document.LoadXmlText(text) == 0;
    const CXmlNode& root = document.Root();
    // The new range is gathered in locals that start as the present one, and reaches the model
    // through SetRangeImpl at the end. Until then xMin to yMax still hold the old range, which the
    // element scales may need.
    double newXMin = xMin, newXMax = xMax, newYMin = yMin, newYMax = yMax;
    if (parsed) {
        if (const CXmlNode* graph = root.FindNode("Graph")) {
            ReadText(*graph, "Caption", caption);
            frameStyle = ReadShort(*graph, "FrameStyle", frameStyle);
            xLog = ReadFlag(*graph, "XLog", xLog);
            yLog = ReadFlag(*graph, "YLog", yLog);
            controlFrameColor = ReadColour(*graph, "ControlFrameColor", controlFrameColor);
            plotAreaColor = ReadColour(*graph, "PlotAreaColor", plotAreaColor);
            axisColor = ReadColour(*graph, "AxisColor", axisColor);
            gridColor = ReadColour(*graph, "GridColor", gridColor);
            labelColor = ReadColour(*graph, "LabelColor", labelColor);
            cursorColor = ReadColour(*graph, "CursorColor", cursorColor);
            ReadText(*graph, "XLabel", xLabel);
            ReadText(*graph, "YLabel", yLabel);
            ReadText(*graph, "FormatAxisBottom", formatAxisBottom);
            ReadText(*graph, "FormatAxisLeft", formatAxisLeft);
            xTime = ReadFlag(*graph, "XTime", xTime);
            yTime = ReadFlag(*graph, "YTime", yTime);
            ReadText(*graph, "XName", xName);
            propertyPageEnabled = ReadFlag(*graph, "PropertyPageEnabled", propertyPageEnabled);
            // A missing Grid, Axes or Popup node leaves its whole group of fields unchanged. The
            // grid is read before the elements because their scales are worked out with Ny().
            if (const CXmlNode* grid = graph->FindNode("Grid")) {
                gridShow = ReadFlag(*grid, "Show", gridShow);
                if (const CXmlNode* axes = grid->FindNode("Axes")) {
                    xPos = ReadShort(*axes, "xPos", xPos);
                    xDiv = ReadShort(*axes, "xDiv", xDiv);
                    yPos = ReadShort(*axes, "yPos", yPos);
                    yDiv = ReadShort(*axes, "yDiv", yDiv);
                    xColor = ReadColour(*axes, "xColor", xColor);
                    yColor = ReadColour(*axes, "yColor", yColor);
                }
                // Divisions divide: a file's 0 or less becomes 1.
                nx = std::max<short>(1, ReadShort(*grid, "nx", nx));
                ny = std::max<short>(1, ReadShort(*grid, "ny", ny));
            }
            if (const CXmlNode* popup = graph->FindNode("Popup")) {
                popupX = ReadShort(*popup, "X", popupX);
                popupY = ReadShort(*popup, "Y", popupY);
                popupShow = ReadShort(*popup, "Show", popupShow);
            }
            showScrollBar = ReadFlag(*graph, "ShowScrollBar", showScrollBar);
            xUnitxGrid = graph->GetAttributeDouble("XUnitxGrid", xUnitxGrid);
            // Defaults to the present limit, so a text may give just one side of the range.
            newXMin = graph->GetAttributeDouble("XMin", xMin);
            newXMax = graph->GetAttributeDouble("XMax", xMax);
            newYMin = graph->GetAttributeDouble("YMin", yMin);
            newYMax = graph->GetAttributeDouble("YMax", yMax);
            axMin = graph->GetAttributeDouble("AXMin", axMin);
            axMax = graph->GetAttributeDouble("AXMax", axMax);
            ayMin = graph->GetAttributeDouble("AYMin", ayMin);
            ayMax = graph->GetAttributeDouble("AYMax", ayMax);
        }
        // Element scales follow from the range the text gives.
        const double span = (newYMax > newYMin ? newYMax - newYMin : yMax - yMin);
        // The span falls back on the present range when the text's is empty or reversed: YMin 5
        // and YMax 5 with a present range of -4 to 4 gives a span of 8, not 0.
        if (CXmlNode* list = root.FindNode("Elements")) {
            // The list node itself keeps the place between FindFirstChild and FindNextChild, so
            // the body must not start another search on it.
            for (CXmlNode* node = list->FindFirstChild("Elem"); node; node = list->FindNextChild()) {
                // Elements are matched by ID, so their order in the text is free. A node whose ID
                // finds no element is skipped.
                CGraphElement* e = FindElement(node->GetAttributeInt("ID", -1));
                if (!e) continue;
                e->mode = static_cast<int>(ReadLong(*node, "Mode", e->mode));
                // An element with a live pane passes the loaded mode on, so that the pane and the
                // graph agree.
                if (IScopePane* pane = e->LivePane()) pane->SetPaneMode(e->mode);
                e->lineColor = ReadColour(*node, "LineColor", e->lineColor);
                e->pointColor = ReadColour(*node, "PointColor", e->pointColor);
                e->linetype = static_cast<int>(ReadLong(*node, "Linetype", e->linetype));
                e->width = static_cast<int>(ReadLong(*node, "Width", e->width));
                e->pointSymbol = static_cast<int>(ReadLong(*node, "PointSymbol", e->pointSymbol));
                e->solidPoint = ReadFlag(*node, "SolidPoint", e->solidPoint);
                e->identify = ReadFlag(*node, "Identify", e->identify);
                e->showScale = ReadFlag(*node, "ShowScale", e->showScale);
                e->anchor = static_cast<int>(ReadLong(*node, "Anchor", e->anchor));
                if (node->FindAttribute("UnitxGrid")) {
                    const double upg = node->GetAttributeDouble("UnitxGrid", e->unitsPerGrid);
                    // The inverse of the formula in SaveSettings: a span of 10 with Ny() at 8 and
                    // 0.5 units per division gives 10 / (8 * 0.5) = 2.5.
                    const double scale = span / (Ny() * upg);
                    // A units per division of 0 or no number leaves the scale as it is.
                    if (std::isfinite(scale) && scale != 0) {
                        // Both fields change together or not at all, since each is derived from
                        // the other.
                        e->unitsPerGrid = upg;
                        e->scale = scale;
                    }
                }
                // Read even when the scale was left alone; the offset does not depend on
                // UnitxGrid.
                e->offset = node->GetAttributeDouble("Offset", e->offset);
            }
        }
        if (CXmlNode* list = root.FindNode("Annotations")) {
            // Annotations carry no ID and are matched by position: the third Anno goes to the
            // third annotation. With 5 nodes and 3 annotations the last 2 nodes are ignored; with
            // 2 nodes the third annotation keeps its values.
            size_t n = 0;
            for (CXmlNode* node = list->FindFirstChild("Anno"); node && n < annotations_.size();
                 node = list->FindNextChild(), ++n) {
                ScopeAnnotation& a = annotations_[n];
                a.visible = ReadFlag(*node, "Visible", a.visible);
                a.color = ReadColour(*node, "Color", a.color);
                a.bkColor = ReadColour(*node, "BkColor", a.bkColor);
                a.horizontal = ReadFlag(*node, "Horizontal", a.horizontal);
                ReadText(*node, "Caption", a.caption);
                a.x = node->GetAttributeDouble("x", a.x);
                a.y = node->GetAttributeDouble("y", a.y);
            }
        }
        if (CXmlNode* list = root.FindNode("Cursors")) {
            // Matched by position like the annotations, not by Name, which is itself overwritten
            // here.
            size_t n = 0;
            for (CXmlNode* node = list->FindFirstChild("Cursor"); node && n < cursors_.size();
                 node = list->FindNextChild(), ++n) {
                ScopeCursor& c = cursors_[n];
                ReadText(*node, "Name", c.name);
                c.visible = ReadFlag(*node, "Visible", c.visible);
                c.color = ReadColour(*node, "Color", c.color);
                c.style = static_cast<int>(ReadLong(*node, "Style", c.style));
                c.mode = static_cast<int>(ReadLong(*node, "Mode", c.mode));
                c.deletable = ReadFlag(*node, "Deletable", c.deletable);
                c.linetype = static_cast<int>(ReadLong(*node, "Linetype", c.linetype));
                c.x = node->GetAttributeDouble("x", c.x);
                c.y = node->GetAttributeDouble("y", c.y);
            }
        }
        // No item was added or removed, so the current indexes still mean the same items. They are
        // selected again because their fields may have changed.
        ReselectCurrentElement();
        SelectCursor(currentCursor_);
        SelectAnnotation(currentAnnotation_);
    }
    // The arguments go top, left, right, bottom, not in pairs of minimum and maximum; all four are
    // doubles, so the compiler would not notice a swap.
    SetRangeImpl(newYMax, newXMin, newXMax, newYMin, true);
    NotifyLinkedPane();
    // Colours, grid and labels may differ now, so the cached drawing must go before the repaint is
    // asked for, or the old look could be shown again.
    DropDrawingCache();
    Invalidate();
    return 0;
}

}  // namespace scope
