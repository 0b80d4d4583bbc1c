/*
 * Draws shapes, text and bitmaps on a wxDC for callers that work in COLORREF colours, edge
 * rectangles and a current point. DrawContext borrows the DC it is given and keeps pen, brush,
 * font and clip in that DC, so two contexts over one DC share them; the current point is its own.
 * SmoothDrawing puts a graphics-context DC in between, and MemoryCanvas supplies a bitmap to draw
 * into. Both own their DrawContext and drop it before the DC it refers to. Reading a canvas back
 * goes through Bitmap().
 */
#include "platform/ui/DrawContext.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <wx/dc.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "platform/StringHelpers.h"

namespace platform::ui {

// A COLORREF holds red in the lowest byte, then green, then blue: 0x0000FF is pure red and
// 0xFF0000 pure blue.
wxColour ToWx(platform::COLORREF colour) {
    return wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

platform::COLORREF FromWx(const wxColour& colour) {
    return static_cast<platform::COLORREF>(colour.Red()) |
           (static_cast<platform::COLORREF>(colour.Green()) << 8) |
           (static_cast<platform::COLORREF>(colour.Blue()) << 16);
}

namespace {

bool IsSubstitutedFace(const std::string& face) {
    const std::string lower = Lower(face);
    return lower == "ms shell dlg" || lower == "ms shell dlg 2" || lower == "microsoft sans serif" ||
           lower == "arial";
}

wxPenStyle ToWx(PenStyle style) {
    switch (style) {
        case PenStyle::Dash:
            return wxPENSTYLE_SHORT_DASH;
        case PenStyle::Dot:
            return wxPENSTYLE_DOT;
        case PenStyle::DashDot:
            return wxPENSTYLE_DOT_DASH;
        case PenStyle::Null:
            return wxPENSTYLE_TRANSPARENT;
        case PenStyle::DashDotDot:
            // This style has no dashes of its own; SetPen must hand the pen kDashDotDot before it
            // is used.
            return wxPENSTYLE_USER_DASH;
        case PenStyle::Solid:
            break;
    }
    return wxPENSTYLE_SOLID;
}

bool IsSerifFace(const std::string& face) {
    const std::string lower = Lower(face);
    return lower == "times new roman" || lower == "times";
}

// A dash, a dot and a dot, in pen widths. Pens keep a pointer to it, so it lives for the program.
const wxDash kDashDotDot[] = {6, 2, 1, 2, 1, 2};

wxString FromUtf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace

// An empty face starts from the system GUI font, a known Windows face from a font family, and
// another face from its name, with sans-serif as the fallback if that font is not valid.
wxFont MakeFont(const FontSpec& spec) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!spec.face.empty()) {
        if (IsSubstitutedFace(spec.face)) {
            font = wxFont(wxFontInfo(spec.pointSize).Family(wxFONTFAMILY_SWISS));
        } else if (IsSerifFace(spec.face)) {
            font = wxFont(wxFontInfo(spec.pointSize).Family(wxFONTFAMILY_ROMAN));
        } else {
            wxFont named(wxFontInfo(spec.pointSize).FaceName(spec.face));
            font = named.IsOk() ? named : wxFont(wxFontInfo(spec.pointSize).Family(wxFONTFAMILY_SWISS));
        }
    }
    // Applied to whichever font was picked: the system font comes with its own size and weight,
    // which the spec must override.
    font.SetFractionalPointSize(spec.pointSize);
    font.SetWeight(spec.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    font.SetStyle(spec.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    font.SetUnderlined(spec.underline);
    return font;
}

// The DC must outlive this object. Its background mode and font are overwritten here, so a
// caller's earlier settings for these do not carry over.
DrawContext::DrawContext(wxDC& dc) : dc_(dc) {
    dc_.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc_.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
}

Size DrawContext::GetSize() const {
    wxSize size = dc_.GetSize();
    return {size.x, size.y};
}

void DrawContext::SetPen(platform::COLORREF colour, int width, PenStyle style) {
    wxPen pen(ToWx(colour), width, ToWx(style));
    // Six entries, read as drawn and skipped lengths in turn: 6 on, 2 off, 1 on, 2 off, 1 on, 2
    // off.
    if (style == PenStyle::DashDotDot) pen.SetDashes(static_cast<int>(std::size(kDashDotDot)), kDashDotDot);
    dc_.SetPen(pen);
}

void DrawContext::SetNullPen() {
    dc_.SetPen(*wxTRANSPARENT_PEN);
}
void DrawContext::SetBrush(platform::COLORREF colour) {
    dc_.SetBrush(wxBrush(ToWx(colour)));
}
void DrawContext::SetNullBrush() {
    dc_.SetBrush(*wxTRANSPARENT_BRUSH);
}
void DrawContext::SetFont(const FontSpec& font) {
    dc_.SetFont(MakeFont(font));
}
void DrawContext::SetFont(const wxFont& font) {
    dc_.SetFont(font);
}
void DrawContext::SetTextColor(platform::COLORREF colour) {
    dc_.SetTextForeground(ToWx(colour));
}
void DrawContext::SetBkColor(platform::COLORREF colour) {
    dc_.SetTextBackground(ToWx(colour));
}
void DrawContext::SetBkTransparent(bool transparent) {
    dc_.SetBackgroundMode(transparent ? wxBRUSHSTYLE_TRANSPARENT : wxBRUSHSTYLE_SOLID);
}

Size DrawContext::TextExtent(std::string_view text) const {
    wxCoord w = 0;
    wxCoord h = 0;
    dc_.GetTextExtent(FromUtf8(text), &w, &h);
    // An empty text still reports the height of a line, so that a caller stacking lines by extent
    // does not collapse a blank one.
    if (text.empty()) h = dc_.GetCharHeight();
    return {w, h};
}

void DrawContext::TextOut(int x, int y, std::string_view text) {
    dc_.DrawText(FromUtf8(text), x, y);
}

void DrawContext::TextOutRotated(int x, int y, std::string_view text, double degrees) {
    dc_.DrawRotatedText(FromUtf8(text), x, y, degrees);
}

// Where flags conflict, Right wins over Center and VCenter over Bottom. With neither of a pair
// set, the text goes to the left or the top.
void DrawContext::DrawText(std::string_view text, const Rect& rect, unsigned flags) {
    int align = wxALIGN_LEFT;
    if (flags & text::Center) align = wxALIGN_CENTER_HORIZONTAL;
    if (flags & text::Right) align = wxALIGN_RIGHT;
    if (flags & text::VCenter)
        align |= wxALIGN_CENTER_VERTICAL;
    else if (flags & text::Bottom)
        align |= wxALIGN_BOTTOM;
    else
        align |= wxALIGN_TOP;
    const wxRect area(rect.left, rect.top, rect.Width(), rect.Height());
    if (!(flags & text::NoClip)) {
        // The clip lasts for this block alone; the clipper lifts it when it goes out of scope.
        wxDCClipper clip(dc_, area);
        dc_.DrawLabel(FromUtf8(text), area, align);
    } else {
        dc_.DrawLabel(FromUtf8(text), area, align);
    }
}

void DrawContext::MoveTo(int x, int y) {
    current_ = {x, y};
}

// Draws from the current point and moves it to the end, so a run of calls after one MoveTo gives a
// connected line.
void DrawContext::LineTo(int x, int y) {
    dc_.DrawLine(current_.x, current_.y, x, y);
    current_ = {x, y};
}

void DrawContext::Line(int x1, int y1, int x2, int y2) {
    dc_.DrawLine(x1, y1, x2, y2);
    current_ = {x2, y2};
}

void DrawContext::Rectangle(const Rect& rect) {
    dc_.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void DrawContext::FillSolidRect(const Rect& rect, platform::COLORREF colour) {
    if (rect.IsEmpty()) return;
    // The transparent pen keeps an outline from being drawn around the fill. Both changers put the
    // caller's pen and brush back on return.
    wxDCPenChanger pen(dc_, *wxTRANSPARENT_PEN);
    wxDCBrushChanger brush(dc_, wxBrush(ToWx(colour)));
    dc_.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void DrawContext::FrameRect(const Rect& rect, platform::COLORREF colour) {
    Draw3dRect(rect, colour, colour);
}

// Four strips one pixel wide, with right and bottom exclusive. For {0, 0, 10, 5} the top strip
// covers x 0 to 8 and the left one y 0 to 3, while the right strip is x = 9 and the bottom one y =
// 4 at full length. The top-right and bottom-left corner pixels therefore take bottomRight.
void DrawContext::Draw3dRect(const Rect& rect, platform::COLORREF topLeft, platform::COLORREF bottomRight) {
    if (rect.IsEmpty()) return;
    FillSolidRect({rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
    FillSolidRect({rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
    FillSolidRect({rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
    FillSolidRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
}

void DrawContext::Ellipse(const Rect& rect) {
    dc_.DrawEllipse(rect.left, rect.top, rect.Width(), rect.Height());
}

void DrawContext::Polyline(const std::vector<Point>& points) {
    if (points.size() < 2) return;
    std::vector<wxPoint> wx;
    wx.reserve(points.size());
    for (const Point& p : points) wx.emplace_back(p.x, p.y);
    dc_.DrawLines(static_cast<int>(wx.size()), wx.data());
}

void DrawContext::Polygon(const std::vector<Point>& points) {
    if (points.size() < 3) return;
    std::vector<wxPoint> wx;
    wx.reserve(points.size());
    for (const Point& p : points) wx.emplace_back(p.x, p.y);
    dc_.DrawPolygon(static_cast<int>(wx.size()), wx.data());
}

// Segments share end points: with 7 points and 16 steps, i takes 0 and 3 and the result has 1 + 2
// * 16 = 33 points. Trailing points that do not complete a segment are ignored, so 1 to 3 points
// give just the start, which Polyline then does not draw.
std::vector<Point> FlattenBezier(const std::vector<Point>& points, int stepsPerSegment) {
    std::vector<Point> out;
    if (points.empty() || stepsPerSegment < 1) return out;
    out.push_back(points[0]);
    for (size_t i = 0; i + 3 < points.size(); i += 3) {
        const Point& p0 = points[i];
        const Point& p1 = points[i + 1];
        const Point& p2 = points[i + 2];
        const Point& p3 = points[i + 3];
        // Starts at 1 because the segment's start is already in the list. At the last step t is 1
        // and u is 0, which lands exactly on p3.
        for (int s = 1; s <= stepsPerSegment; ++s) {
            const double t = static_cast<double>(s) / stepsPerSegment;
            const double u = 1 - t;
            // Bernstein weights, which add up to 1. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8, so
            // (0,0), (0,8), (8,8), (8,0) gives (4, 6).
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            out.push_back({static_cast<int>(std::lround(a * p0.x + b * p1.x + c * p2.x + d * p3.x)),
                           static_cast<int>(std::lround(a * p0.y + b * p1.y + c * p2.y + d * p3.y))});
        }
    }
    return out;
}

void DrawContext::PolyBezier(const std::vector<Point>& points) {
    Polyline(FlattenBezier(points));
}

void DrawContext::DrawBitmap(const wxBitmap& bitmap, int x, int y) {
    if (bitmap.IsOk()) dc_.DrawBitmap(bitmap, x, y, true);
}

// Copies without scaling: the size of dest is also the size of the area read from source, starting
// at sourceOrigin.
void DrawContext::Blit(const Rect& dest, DrawContext& source, Point sourceOrigin) {
    dc_.Blit(dest.left, dest.top, dest.Width(), dest.Height(), &source.dc_, sourceOrigin.x, sourceOrigin.y);
}

void DrawContext::SetClip(const Rect& rect) {
    // wxDC intersects a new clipping region with the one in force, so without this a second
    // SetClip could narrow the area but not move or widen it.
    dc_.DestroyClippingRegion();
    dc_.SetClippingRegion(rect.left, rect.top, rect.Width(), rect.Height());
}

void DrawContext::ResetClip() {
    dc_.DestroyClippingRegion();
}

// With no graphics context for dc, smooth_ stays null and context_ draws straight on dc. The
// caller's dc must outlive this object in either case.
SmoothDrawing::SmoothDrawing(wxDC& dc) {
    wxGraphicsContext* graphics = wxGraphicsContext::CreateFromUnknownDC(dc);
    if (graphics != nullptr) {
        graphics->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        // The graphics DC takes the context; drawing goes to the DC it was made from.
        smooth_ = std::make_unique<wxGCDC>(graphics);
        smoothed_ = true;
    }
    context_ = std::make_unique<DrawContext>(smooth_ ? *smooth_ : dc);
}

SmoothDrawing::~SmoothDrawing() {
    // The context refers to *smooth_, so it goes first. Destroying the graphics DC then finishes
    // its drawing while the underlying DC still exists.
    context_.reset();
    smooth_.reset();
}

// Sizes below 1 are raised to 1, since a bitmap without area is not valid: a request for 0 by 20
// gives 1 by 20. Width() and Height() report the raised size.
MemoryCanvas::MemoryCanvas(int width, int height, platform::COLORREF background)
    : bitmap_(std::max(width, 1), std::max(height, 1), 24) {
    dc_ = std::make_unique<wxMemoryDC>(bitmap_);
    dc_->SetBackground(wxBrush(ToWx(background)));
    dc_->Clear();
    context_ = std::make_unique<DrawContext>(*dc_);
}

MemoryCanvas::~MemoryCanvas() {
    // The context goes before the DC it draws on, and the bitmap is taken out of the DC before
    // either is destroyed.
    context_.reset();
    if (dc_) dc_->SelectObject(wxNullBitmap);
}

// A bitmap should not be read while it is selected into a DC, hence the deselect and reselect
// around the copy. GetSubBitmap makes a separate picture, so drawing done afterwards does not
// change the one returned.
wxBitmap MemoryCanvas::Bitmap() {
    dc_->SelectObject(wxNullBitmap);
    wxBitmap copy = bitmap_.GetSubBitmap(wxRect(0, 0, bitmap_.GetWidth(), bitmap_.GetHeight()));
    dc_->SelectObject(bitmap_);
    return copy;
}

// The error from creating the directories is not reported by itself; if the folder cannot be made,
// saving fails and the result is false.
bool MemoryCanvas::SavePng(const std::filesystem::path& file) {
    wxInitAllImageHandlers();
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return Bitmap().ConvertToImage().SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG);
}

// Returns 0 outside the canvas, which is also the value of a black pixel. Each call copies and
// converts the whole canvas, so it is costly in a loop.
platform::COLORREF MemoryCanvas::PixelAt(int x, int y) {
    wxImage image = Bitmap().ConvertToImage();
    if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return 0;
    return static_cast<platform::COLORREF>(image.GetRed(x, y)) |
           (static_cast<platform::COLORREF>(image.GetGreen(x, y)) << 8) |
           (static_cast<platform::COLORREF>(image.GetBlue(x, y)) << 16);
}

// Gives an invalid image (IsOk() is false) when a dimension is not positive or there are fewer
// than width * height pixels.
wxImage ToWxImage(const platform::Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height)) {
        return wxImage();
    }
    wxImage image(bitmap.width, bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            // Rows are stored one after another without padding. Red is in the higher byte here,
            // the reverse of COLORREF: 0x112233 has red 0x11 and blue 0x33. The top byte is
            // dropped.
            const uint32_t px = bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x];
            image.SetRGB(x, y, (px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
        }
    }
    return image;
}

}  // namespace platform::ui
