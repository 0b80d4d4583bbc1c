/*
 * Puts the scope model into a wxWidgets window. Window events are translated into calls of the
 * model; the model answers through the overridden hooks for repainting, scroll bar, tip and cursor
 * shape. A paint asks the model for a list of drawing operations, replays it into an off-screen
 * canvas and copies that to the screen. Several hooks test for a window handle because the model
 * can be set up before Create has made the window. Text is measured and drawn with fonts from the
 * same Spec, so the layout fits what appears.
 */
#include "scope/ScopeCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/popupwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/Shading.h"
#include "scope/ScopePropertyDialog.h"

namespace scope {

using platform::ui::DrawContext;
using platform::ui::FontSpec;
using platform::ui::PenStyle;

namespace {

// Heights in pixels become points at the screen's 96 pixels per inch.
double Points(int pixels) {
    return pixels * 0.75;
}

// Types 1 to 4 have patterns of their own; 0 and other numbers draw solid.
PenStyle ToPenStyle(int linetype) {
    switch (linetype) {
        case 1:
            return PenStyle::Dash;
        case 2:
            return PenStyle::Dot;
        case 3:
            return PenStyle::DashDot;
        case 4:
            return PenStyle::DashDotDot;
        default:
            return PenStyle::Solid;
    }
}

}  // namespace

// --- text sizes ----------------------------------------------------------

WxTextMetrics::WxTextMetrics() : canvas_(std::make_unique<platform::ui::MemoryCanvas>(4, 4)) {}
WxTextMetrics::~WxTextMetrics() = default;

// Gives the font for a kind of text, for measuring and drawing alike, so a change here moves both.
// Tick text of 8 pixels would be 6 points and is raised to 7; captions come to 9 + 1 = 10 points.
// Only labels depend on labelHeight: 16 pixels give 12 points.
FontSpec WxTextMetrics::Spec(ScopeFont font, int labelHeight) {
    switch (font) {
        case ScopeFont::Tick:
            return {"Arial", Points(8) < 7 ? 7 : Points(8)};
        case ScopeFont::Caption:
            return {"Times New Roman", Points(12) + 1, true};
        case ScopeFont::AxisName:
            return {"Arial", Points(12)};
        case ScopeFont::Label:
            break;
    }
    return {"Arial", Points(labelHeight)};
}

Size WxTextMetrics::Extent(ScopeFont font, int labelHeight, std::string_view text) const {
    DrawContext& dc = canvas_->Dc();
    dc.SetFont(Spec(font, labelHeight));
    // An empty text is measured as a space to get the line height, and its width is then set to 0,
    // so an empty label still keeps its row.
    Size size = dc.TextExtent(text.empty() ? std::string_view(" ") : text);
    if (text.empty()) size.cx = 0;
    return size;
}

void DrawPaintList(DrawContext& dc, const PaintList& list, int labelHeight) {
    // Fonts are made on first use and kept for this one list, so many labels of a kind share one
    // font.
    std::map<ScopeFont, wxFont> fonts;
    auto font = [&](ScopeFont which) -> const wxFont& {
        auto it = fonts.find(which);
        if (it == fonts.end())
            it = fonts.emplace(which, platform::ui::MakeFont(WxTextMetrics::Spec(which, labelHeight))).first;
        return it->second;
    };
    dc.SetBkTransparent(true);
    // The order of the list is the order of drawing: later operations cover earlier ones, and a
    // clip holds until the next Clip or Unclip.
    for (const PaintOp& op : list) {
        switch (op.kind) {
            case PaintOp::Fill:
                dc.FillSolidRect(op.rect, op.brush);
                break;
            case PaintOp::Edge: {
                const COLORREF light = 0xFFFFFF, dark = 0x808080, darker = 0x404040, face = 0xE0E0E0;
                // Two nested one-pixel frames make the border look thick. Edge 0 has its light
                // sides at the top left and looks raised; other values swap light and dark and
                // look sunken.
                if (op.edge == 0) {
                    dc.Draw3dRect(op.rect, face, darker);
                    dc.Draw3dRect(op.rect.Deflate(1, 1, 1, 1), light, dark);
                } else {
                    dc.Draw3dRect(op.rect, dark, light);
                    dc.Draw3dRect(op.rect.Deflate(1, 1, 1, 1), darker, face);
                }
                break;
            }
            case PaintOp::Frame:
                dc.SetPen(op.pen, op.penWidth);
                dc.SetNullBrush();
                dc.Rectangle(op.rect);
                break;
            case PaintOp::Lines:
                // A width below 1 is raised to 1, so a trace keeps a visible line.
                dc.SetPen(op.pen, std::max(op.penWidth, 1), ToPenStyle(op.penStyle));
                dc.Polyline(op.points);
                break;
            case PaintOp::Polygon:
            case PaintOp::Ellipse:
            case PaintOp::Box:
                dc.SetPen(op.pen, 1);
                // Hollow shapes get no brush, so what was drawn before shows through them.
                if (op.hollow)
                    dc.SetNullBrush();
                else
                    dc.SetBrush(op.brush);
                if (op.kind == PaintOp::Polygon)
                    dc.Polygon(op.points);
                else if (op.kind == PaintOp::Ellipse)
                    dc.Ellipse(op.rect);
                else
                    dc.Rectangle(op.rect);
                break;
            case PaintOp::Text:
                dc.SetFont(font(op.font));
                dc.SetTextColor(op.pen);
                if (op.vertical)
                    dc.TextOutRotated(op.rect.left, op.rect.top, op.text, 90);
                else
                    dc.TextOut(op.rect.left, op.rect.top, op.text);
                break;
            case PaintOp::Clip:
                dc.SetClip(op.rect);
                break;
            case PaintOp::Unclip:
                dc.ResetClip();
                break;
        }
    }
}

// --- the window ----------------------------------------------------------

CScopeCtrl::CScopeCtrl() {
    // Set in the constructor so that the model can measure text before the window exists.
    SetTextMetrics(std::make_shared<WxTextMetrics>());
}

// wxWidgets does not allow a window to be destroyed while it holds the mouse capture, as it would
// in the middle of a drag.
CScopeCtrl::~CScopeCtrl() {
    // The tip is a child window: it goes with this one.
    if (GetHandle() != nullptr && HasCapture()) ReleaseMouse();
}

bool CScopeCtrl::Create(wxWindow* parent, int id, const Rect& rect) {
    if (!wxWindow::Create(parent, id, wxPoint(rect.left, rect.top), wxSize(rect.Width(), rect.Height()),
                          wxBORDER_SIMPLE | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS, kClassName))
        return false;
    // Leaves the background to the paint handler, which covers the whole client area; a separate
    // erase would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CScopeCtrl::OnPaintEvent, this);
    Bind(wxEVT_SIZE, &CScopeCtrl::OnSizeEvent, this);
    for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK})
        Bind(wxEventTypeTag<wxMouseEvent>(type), &CScopeCtrl::OnMouseEvent, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CScopeCtrl::OnCaptureLost, this);
    for (wxEventType type : {wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP,
                             wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                             wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM})
        Bind(wxEventTypeTag<wxScrollWinEvent>(type), &CScopeCtrl::OnScrollEvent, this);
    // Comes before the client size is read, because a visible scroll bar takes some of the height.
    ShowScrollBarNow(showScrollBar);
    const wxSize client = GetClientSize();
    SetGraphSize(client.x, client.y);
    return true;
}

// The model's part always runs; the repaint waits for a window, and false spares the erase.
void CScopeCtrl::Invalidate() {
    CScopeModel::Invalidate();
    if (GetHandle() != nullptr) Refresh(false);
}

void CScopeCtrl::DropDrawingCache() {
    // The next PaintTo finds no canvas and makes a new one, with controlFrameColor as it is then.
    memory_.reset();
}

void CScopeCtrl::ShowScrollBarNow(bool show) {
    if (GetHandle() == nullptr) return;
    // Set before ApplyScrollBar is called, which does nothing while this is false.
    scrollShown_ = show;
    if (!show) {
        // A range of 0 makes wxWidgets hide the bar.
        SetScrollbar(wxHORIZONTAL, 0, 0, 0);
        return;
    }
    const ScrollInfo info = ComputeScrollBar();
    ApplyScrollBar(info);
}

void CScopeCtrl::ApplyScrollBar(const ScrollInfo& info) {
    if (GetHandle() == nullptr || !scrollShown_) return;
    // The bar counts from 0: the model's minimum is its origin.
    SetScrollbar(wxHORIZONTAL, info.position - info.minimum, std::max(info.page, 1),
                 info.maximum - info.minimum + std::max(info.page, 1));
}

void CScopeCtrl::OnScrollEvent(wxScrollWinEvent& event) {
    if (event.GetOrientation() != wxHORIZONTAL) return;
    // The model's last scroll state is used once it has a step; before that it is computed.
    const ScrollInfo info = Scroll().step > 0 ? Scroll() : ComputeScrollBar();
    const wxEventType type = event.GetEventType();
    int code = kEndScroll;
    if (type == wxEVT_SCROLLWIN_LINEUP)
        code = kLineLeft;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        code = kLineRight;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        code = kPageLeft;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        code = kPageRight;
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK)
        code = kThumbTrack;
    else if (type == wxEVT_SCROLLWIN_THUMBRELEASE)
        code = kThumbPosition;
    // Adds back the minimum that ApplyScrollBar took off, so the model gets a position in its own
    // range.
    OnHScroll(code, event.GetPosition() + info.minimum);
}

void CScopeCtrl::ShowTooltip(const std::string& text, Point point) {
    if (GetHandle() == nullptr) return;
    // The tip is made on first use and then kept, with its text replaced. Fit must follow
    // SetLabel, or the popup would keep the size of the old text.
    if (!tip_) {
        tip_ = new wxPopupWindow(this, wxBORDER_SIMPLE);
        tip_->SetBackgroundColour(wxColour(255, 255, 225));
        tipText_ = new wxStaticText(tip_, wxID_ANY, "");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(tipText_, 0, wxALL, 3);
        tip_->SetSizer(sizer);
    }
    tipText_->SetLabel(wxString::FromUTF8(text));
    tip_->GetSizer()->Fit(tip_);
    // Popups are placed in screen coordinates; 12 pixels down and right keep the tip clear of the
    // pointer.
    tip_->Position(ClientToScreen(wxPoint(point.x + 12, point.y + 12)), wxSize(0, 0));
    tip_->Show();
}

void CScopeCtrl::HideTooltip() {
    if (tip_) tip_->Hide();
}

void CScopeCtrl::SetMouseCursor(Cursor cursor) {
    if (GetHandle() != nullptr) SetCursor(wxCursor(cursor == kCross ? wxCURSOR_CROSS : wxCURSOR_ARROW));
}

void CScopeCtrl::OpenPropertyDialog() {
    if (propertyDialog)
        propertyDialog(*this);
    else
        RunScopePropertyDialog(*this);
}

void CScopeCtrl::OnSizeEvent(wxSizeEvent& event) {
    // The graph size is passed on before the repaint is asked for, and the canvas goes because its
    // size no longer fits.
    const wxSize client = GetClientSize();
    SetGraphSize(client.x, client.y);
    memory_.reset();
    Refresh(false);
    event.Skip();
}

// Draws the whole picture off-screen, then copies it in one step. A client area without width or
// height is skipped, as no canvas could be made for it. The graph size must be set before
// BuildPaintList, which lays out by it.
void CScopeCtrl::PaintTo(DrawContext& dc) {
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0) return;
    SetGraphSize(client.x, client.y);
    // The canvas is reused from paint to paint while the client size stays the same.
    if (!memory_ || memory_->Width() != client.x || memory_->Height() != client.y) {
        memory_ = std::make_unique<platform::ui::MemoryCanvas>(client.x, client.y, controlFrameColor);
        // Hard-edged traces, drawn fastest.
        platform::ui::SetAntialiasing(memory_->Dc(), false);
    }
    DrawPaintList(memory_->Dc(), BuildPaintList(), FontSize());
    ++drawCount_;
    dc.Blit({0, 0, client.x, client.y}, memory_->Dc(), {0, 0});
    // The zoom band goes onto the target and not into the canvas, so the stored picture stays free
    // of it.
    if (IsZooming()) {
        dc.SetPen(cursorColor, 1, PenStyle::Dot);
        dc.SetNullBrush();
        dc.Rectangle(ZoomBand());
    }
}

void CScopeCtrl::OnPaintEvent(wxPaintEvent&) {
    // wxWidgets needs a wxPaintDC made in the paint handler, even if nothing is drawn; otherwise
    // the region stays invalid.
    wxPaintDC paint(this);
    DrawContext dc(paint);
    PaintTo(dc);
}

void CScopeCtrl::OnMouseEvent(wxMouseEvent& event) {
    const Point point{event.GetX(), event.GetY()};
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN) {
        // The capture keeps moves and the button release coming when a drag leaves the window.
        if (!HasCapture()) CaptureMouse();
        OnLButtonDown(point);
    } else if (type == wxEVT_LEFT_UP) {
        if (HasCapture()) ReleaseMouse();
        OnLButtonUp(point);
        Refresh(false);
    } else if (type == wxEVT_LEFT_DCLICK) {
        OnLButtonDblClk(point);
    } else if (type == wxEVT_MOTION) {
        // A move counts as a plain left drag only without other buttons, Shift or Ctrl.
        const bool leftOnly = event.LeftIsDown() && !event.RightIsDown() && !event.MiddleIsDown() &&
                              !event.ShiftDown() && !event.ControlDown();
        OnMouseMove(point, leftOnly);
    }
    // Lets the default handling run too, such as taking the focus on a click.
    event.Skip();
}

// wxWidgets requires a window that captures the mouse to handle this event, even with an empty
// body.
void CScopeCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {}

}  // namespace scope
