#pragma once
// Elements, cursors and annotations of the scope graph, and the link to a side
// pane that shows one of its scales.

#include <array>
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Messages.h"
#include "scope/PointStore.h"

namespace scope {

using platform::COLORREF;

class CScale;

// A side pane as the graph sees it: a step table to snap to and a window to
// tell. The graph touches it only while that window still exists.
class IScopePane {
  public:
    virtual ~IScopePane() = default;
    virtual platform::WindowHandle PaneHandle() const = 0;
    virtual const CScale* ScaleTable() const = 0;
    // The element's display mode changed (settings text, mode edit).
    virtual void SetPaneMode(int /*mode*/) {}
    virtual void SetPaneCaption(const std::string& /*caption*/) {}
};

// The colours new elements take by their ID.
inline constexpr std::array<COLORREF, 12> kElementColours = {0x0000FF, 0x00FF00, 0xEBBE23, 0x00FFFF,
                                                             0xFF00FF, 0xFFFF00, 0x000080, 0x008000,
                                                             0x800000, 0x008080, 0x800080, 0x808000};

// Everything of an element that the property dialog and the panes edit.
struct ElementProps {
    int id = 0;
    std::string name;
    int mode = 2;  // 0, 1 hidden, 2 normal, 3 zero, 4 inverted
    COLORREF lineColor = 0;
    COLORREF pointColor = 0;
    int linetype = 0;  // 0..4 pen styles, 5 none, 6 XY step, 7 YX step, 8 bars, 9 stick
    int width = 0;
    int pointSymbol = 0;
    bool solidPoint = true;
    bool showZero = false;
    bool identify = false;
    bool showScale = false;
    int anchor = 0;  // 0 about the middle, 1 about zero
    double scale = 1.0;
    double offset = 0.0;
    double unitsPerGrid = 1.0;
};

class CGraphElement : public ElementProps {
  public:
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double middle = 0;
    int outOfRange = 0;  // bit 0 points above, 1 below, 2 zero above, 3 zero below
    bool hasData = false;
    CPointStore points;
    IScopePane* pane = nullptr;
    platform::WindowHandle paneHandle = 0;

    // The value drawn for y by the mode (before scale and offset).
    double ModeValue(double y) const { return mode == 3 ? 0.0 : mode == 4 ? -y : y; }
    IScopePane* LivePane() const {
        return pane && paneHandle != 0 && platform::IsSinkRegistered(paneHandle) ? pane : nullptr;
    }
};

struct ScopeCursor {
    int linetype = 0;
    int linkedElement = -1;
    bool deletable = true;
    std::string name;
    COLORREF color = 0xFFFFFF;
    bool visible = true;
    int mode = 0;  // 0 fixed, 1 floating, 2 snap on element
    double x = 0, y = 0;
    int style = 0;  // 0 crosshair, 1 horizontal line, 2 vertical line
};

struct ScopeAnnotation {
    std::string caption;
    COLORREF color = 0xFFFFFF;
    COLORREF bkColor = 0x787878;
    bool horizontal = true;
    bool visible = true;
    double x = 0.5, y = 0.5;
};

}  // namespace scope
