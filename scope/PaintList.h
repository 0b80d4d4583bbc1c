#pragma once
// What one paint of the scope graph draws, as a list the window replays through
// its drawing context and tests read without a display.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ui/Geometry.h"

namespace scope {

using platform::COLORREF;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

enum class ScopeFont {
    Tick,      // tick labels
    Caption,   // the caption
    AxisName,  // XLabel, YLabel
    Label,     // element, cursor and annotation texts (font size)
};

// Sizes of texts in the graph's fonts; the window measures with its fonts, tests
// inject fixed ones.
class ITextMetrics {
  public:
    virtual ~ITextMetrics() = default;
    virtual Size Extent(ScopeFont font, int labelHeight, std::string_view text) const = 0;
};

// Every character as wide as 0.6 of the font height: for tests and before a window exists.
class FixedTextMetrics : public ITextMetrics {
  public:
    Size Extent(ScopeFont font, int labelHeight, std::string_view text) const override;
    static int Height(ScopeFont font, int labelHeight);
};

struct PaintOp {
    enum Kind {
        Fill,     // rect with brush colour
        Edge,     // 3-D edge round rect: raised (edge 0) or sunken (1)
        Frame,    // rectangle outline with the pen
        Lines,    // polyline with the pen
        Polygon,  // with pen and brush (hollow: no brush)
        Ellipse,  // in rect, pen and brush
        Box,      // rectangle with pen and brush
        Text,     // text at point (top-left; vertical: upwards from point)
        Clip,     // clip to rect
        Unclip,
    };
    Kind kind = Fill;
    Rect rect;
    std::vector<Point> points;
    COLORREF pen = 0;
    int penWidth = 1;
    int penStyle = 0;  // 0..4 the line types of an element
    COLORREF brush = 0;
    bool hollow = false;
    int edge = 0;
    std::string text;
    ScopeFont font = ScopeFont::Label;
    bool vertical = false;
    // What it is, for readers of the list: "trace", "zero", "star", "name", "scale",
    // "cursor", "cursor-name", "annotation", "tick-x", "tick-y", "caption", ...
    std::string tag;
    int element = -1;
};

using PaintList = std::vector<PaintOp>;

}  // namespace scope
