/*
 * Docks sizable bars along the four sides of a frame, floats them in small tool frames, and lets
 * the mouse drag them from one place to the other. The site object keeps the state: rows_ holds
 * each side's bars row by row, floating_ maps a bar to its small frame, and bars_ remembers
 * visibility and last places. Docking, floating and showing change that state, then RecalcLayout
 * cuts the rows off the client area and gives the view the rest. The rectangles left by that pass
 * are what a drag tests the pointer against. A drag runs StartDrag, MoveDrag, DragMouseUp and,
 * from a posted call, EndDrag, because its result may destroy the small frame that got the mouse
 * event.
 */
#include "controls/SizingControlBarDock.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "platform/ui/TopWindows.h"

namespace controls {

using platform::ui::DrawContext;
using platform::ui::FromWx;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

using Bar = CSizingControlBar;

// Top and bottom span the frame's width; left and right fill what is left between them.
constexpr unsigned kSides[] = {Bar::kDockTop, Bar::kDockBottom, Bar::kDockLeft, Bar::kDockRight};
// How far inside a side's bars (or its edge, when it has none) a dragged bar docks there.
constexpr int kDockZone = 16;
// Thickness in pixels of the four strips that make up the drag outline.
constexpr int kOutline = 3;
// Stored counts beyond these are damage, not state.
constexpr int kMaxEntries = 1024;

// Filters ids before they index rows_, where operator[] would otherwise create an entry for an
// unknown side. Stored state passes through here too.
bool IsSide(unsigned id) {
    return id == Bar::kDockTop || id == Bar::kDockBottom || id == Bar::kDockLeft || id == Bar::kDockRight;
}

// On these sides a row runs along x and its thickness is a height; on the other two it is the
// reverse.
bool IsHorzSide(unsigned id) {
    return id == Bar::kDockTop || id == Bar::kDockBottom;
}

// Screen coordinates let a docked bar and a floating one be compared with the pointer alike,
// whatever their parents are.
Rect ScreenRectOf(const wxWindow* window) {
    const wxPoint p = window->GetScreenPosition();
    const wxSize s = window->GetSize();
    return Rect::FromXYWH(p.x, p.y, s.x, s.y);
}

// One index runs through all entries of a saved state: name "Main" with index 2 gives "Main-Bar2".
std::string EntrySection(const std::string& name, int index) {
    return name + "-Bar" + std::to_string(index);
}

}  // namespace

// ---------------------------------------------------------------- tracker

SizingBarTracker::SizingBarTracker(wxWindow* owner) : window_(new wxPopupWindow(owner, wxBORDER_NONE)) {
    // The paint handler fills the whole window, so erasing the background first would just add
    // flicker.
    window_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The handler captures this, so a tracker must stay at one address while its window lives; the
    // site holds its trackers by unique_ptr.
    window_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC paint(window_);
        DrawContext dc(paint);
        DrawHalftone(dc, {0, 0, rect_.Width(), rect_.Height()});
    });
}

SizingBarTracker::~SizingBarTracker() {
    window_->Destroy();
}

// An empty rectangle means hide. rect_ is kept because the paint handler takes the size of its
// pattern from it.
void SizingBarTracker::Show(const Rect& screen) {
    rect_ = screen;
    shown_ = !screen.IsEmpty();
    if (!shown_) {
        window_->Hide();
        return;
    }
    window_->SetSize(screen.left, screen.top, screen.Width(), screen.Height());
    window_->Show();
    window_->Raise();
    window_->Refresh();
}

void SizingBarTracker::Hide() {
    shown_ = false;
    window_->Hide();
}

// Builds the pattern as an image in memory and draws it in one go. An empty rectangle leaves
// early, since wx cannot make a bitmap without width or height.
void SizingBarTracker::DrawHalftone(DrawContext& dc, const Rect& rect) {
    if (rect.IsEmpty()) return;
    // Every other pixel dark, as the classic halftone brush.
    wxImage image(rect.Width(), rect.Height());
    // wxImage stores three bytes per pixel, row after row: in an image 10 wide, pixel x 2, y 1
    // starts at byte 3 * (1 * 10 + 2) = 36.
    unsigned char* data = image.GetData();
    for (int y = 0; y < rect.Height(); ++y) {
        for (int x = 0; x < rect.Width(); ++x) {
            // Adding left and top ties the pattern to the drawing's coordinates, not to the
            // rectangle's corner, so adjoining rectangles continue the same checkerboard. With
            // left 3 and top 0 the first pixel has an odd sum and is white.
            const unsigned char v = ((x + y + rect.left + rect.top) & 1) ? 255 : 0;
            unsigned char* px = data + 3 * (static_cast<size_t>(y) * rect.Width() + x);
            px[0] = px[1] = px[2] = v;
        }
    }
    dc.DrawBitmap(wxBitmap(image), rect.left, rect.top);
}

// ---------------------------------------------------------------- mini frame

SizingBarMiniFrame::SizingBarMiniFrame(SizingBarDockSite& site, wxWindow* parent, CSizingControlBar* bar)
    : wxFrame(parent, wxID_ANY, bar->GetLabel(), wxDefaultPosition, wxDefaultSize,
              wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_NONE),
      site_(&site),
      bar_(bar) {
    // Border, caption and close box are all drawn by Paint, which covers the full client area;
    // buffered painting in wx goes with this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &SizingBarMiniFrame::OnPaintEvent, this);
    Bind(wxEVT_LEFT_DOWN, &SizingBarMiniFrame::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &SizingBarMiniFrame::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &SizingBarMiniFrame::OnLeftDClick, this);
    Bind(wxEVT_MOTION, &SizingBarMiniFrame::OnMotion, this);
    // wx expects a window that captures the mouse to handle the loss of the capture, and asserts
    // if it does not.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &SizingBarMiniFrame::OnCaptureLost, this);
    Bind(wxEVT_SIZE, &SizingBarMiniFrame::OnSizeEvent, this);
    Bind(wxEVT_CLOSE_WINDOW, &SizingBarMiniFrame::OnClose, this);
}

// Sizes the frame around its bar: one pixel of border on each side plus the caption on top. A bar
// of 200 x 100 under a 15 pixel caption gives a client area of 202 x 117, with the bar at (1, 16).
// The bar must already be a child of this frame, as its position is relative to the parent.
void SizingBarMiniFrame::FitBar() {
    if (bar_ == nullptr) return;
    const int caption = SizingBarDockSite::SmallCaptionHeight();
    const Size size = bar_->CalcDynamicLayout(0, CSizingControlBar::kMruWidth);
    SetClientSize(size.cx + 2, size.cy + caption + 2);
    // Placed here as well as in OnSizeEvent, since an unchanged client size may bring no size
    // event.
    bar_->SetSize(1, caption + 1, size.cx, size.cy);
    bar_->RecalcNcLayout();
}

// Given as left, top, right, bottom. With a client width of 202 and a 15 pixel caption this is {1,
// 1, 201, 16}, so the bar begins exactly where the caption ends.
Rect SizingBarMiniFrame::CaptionRect() const {
    const wxSize size = GetClientSize();
    return {1, 1, size.x - 1, 1 + SizingBarDockSite::SmallCaptionHeight()};
}

// A box of 11 x 11, centred in the caption's height and 2 pixels short of its right end. For the
// caption {1, 1, 201, 16} it spans x 188 to 199 and y 3 to 14.
Rect SizingBarMiniFrame::CloseRect() const {
    const Rect caption = CaptionRect();
    const int top = caption.top + (caption.Height() - 11) / 2;
    return Rect::FromXYWH(caption.right - 13, top, 11, 11);
}

// Paints from the back forward: the face and frame first, then the caption over them, then title
// and close box. The title's rectangle stops 2 pixels before the box, so the two do not share
// space.
void SizingBarMiniFrame::Paint(DrawContext& dc) {
    const wxSize size = GetClientSize();
    const Rect all{0, 0, size.x, size.y};
    dc.FillSolidRect(all, FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.FrameRect(all, FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
    const Rect caption = CaptionRect();
    dc.FillSolidRect(caption, FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION)));
    const Rect close = CloseRect();
    dc.SetFont(platform::ui::FontSpec{"Arial", 8.5});
    dc.SetBkTransparent(true);
    dc.SetTextColor(FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT)));
    dc.DrawText(GetTitle().utf8_string(), {caption.left + 3, caption.top, close.left - 2, caption.bottom},
                platform::ui::text::VCenter);
    if (closePressed_)
        dc.Draw3dRect(close, FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)),
                      FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT)));
    dc.SetPen(FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT)), 1);
    // The end points lie one step past the cross. For a box from x 188 to 199 the strokes run from
    // 191 to 196 and from 195 to 190; with the last point left out, as wxDC does, both cover 191
    // to 195.
    dc.Line(close.left + 3, close.top + 3, close.right - 3, close.bottom - 3);
    dc.Line(close.right - 4, close.top + 3, close.left + 2, close.bottom - 3);
}

void SizingBarMiniFrame::OnPaintEvent(wxPaintEvent&) {
    wxBufferedPaintDC paint(this);
    DrawContext dc(paint);
    Paint(dc);
}

void SizingBarMiniFrame::OnSizeEvent(wxSizeEvent&) {
    // The bar sits inside our border and below the caption; no automatic layout.
    if (bar_ == nullptr) return;
    const int caption = SizingBarDockSite::SmallCaptionHeight();
    const wxSize size = GetClientSize();
    // The sums of FitBar in reverse: a client area of 202 x 117 with a 15 pixel caption gives the
    // bar 200 x 100. The clamp matters in a tiny frame, because wx reads a size of -1 as "use the
    // default", not as nothing.
    bar_->SetSize(1, caption + 1, std::max(size.x - 2, 0), std::max(size.y - caption - 2, 0));
    bar_->RecalcNcLayout();
    Refresh();
}

void SizingBarMiniFrame::OnLeftDown(wxMouseEvent& event) {
    const Point p{event.GetX(), event.GetY()};
    // Tested before the caption, since the close box lies inside it and a press there would
    // otherwise start a drag.
    if (CloseRect().Contains(p)) {
        closePressed_ = true;
        // With the capture held, the button's release arrives here even when the pointer has left
        // the frame.
        if (!HasCapture()) CaptureMouse();
        Refresh();
        return;
    }
    if (CaptionRect().Contains(p) && site_ != nullptr && bar_ != nullptr) {
        const wxPoint s = ClientToScreen(event.GetPosition());
        // Passing this frame as the capture window routes the rest of the drag to OnMotion and
        // OnLeftUp below. The site works in screen coordinates, so the point is converted first.
        site_->StartDrag(bar_, {s.x, s.y}, this);
        return;
    }
    event.Skip();
}

void SizingBarMiniFrame::OnMotion(wxMouseEvent& event) {
    if (site_ != nullptr && site_->IsDragging()) {
        const wxPoint s = ClientToScreen(event.GetPosition());
        // Holding Control keeps the bar floating even over a docking zone.
        site_->MoveDrag({s.x, s.y}, event.ControlDown());
        return;
    }
    event.Skip();
}

// Finishes one of two gestures: a press on the close box, or a drag run by the site. The box is
// checked first, and it closes the bar just when the button also comes up over it, so sliding off
// cancels the close.
void SizingBarMiniFrame::OnLeftUp(wxMouseEvent& event) {
    const Point p{event.GetX(), event.GetY()};
    if (closePressed_) {
        closePressed_ = false;
        // The capture goes before CloseBar hides this frame.
        if (HasCapture()) ReleaseMouse();
        Refresh();
        if (CloseRect().Contains(p)) CloseBar();
        return;
    }
    if (site_ != nullptr && site_->IsDragging()) {
        const wxPoint s = ClientToScreen(event.GetPosition());
        site_->DragMouseUp({s.x, s.y}, event.ControlDown());
        return;
    }
    event.Skip();
}

// The first click of the pair has already gone through StartDrag and DragMouseUp; as the pointer
// hardly moved, EndDrag drops that drag and just the toggle remains. A double click on the close
// box is passed on.
void SizingBarMiniFrame::OnLeftDClick(wxMouseEvent& event) {
    const Point p{event.GetX(), event.GetY()};
    if (CaptionRect().Contains(p) && !CloseRect().Contains(p)) {
        CSizingControlBar* bar = bar_;
        if (bar != nullptr) {
            // Docking destroys this frame: not from inside its own handler.
            bar->CallAfter([bar] {
                // The site is asked for when the call runs, not when it is posted: the bar may
                // have been removed in between, which resets its site to null. The call is queued
                // on the bar, so wx discards it if the bar is deleted first.
                if (SizingBarDockSite* site = bar->DockSite()) site->ToggleDocking(bar);
            });
        }
        return;
    }
    event.Skip();
}

// The capture is already gone here; CancelDrag copes with that, as ReleaseDragCapture checks
// HasCapture before releasing.
void SizingBarMiniFrame::OnCaptureLost(wxMouseCaptureLostEvent&) {
    closePressed_ = false;
    if (site_ != nullptr && site_->IsDragging()) site_->CancelDrag();
    Refresh();
}

void SizingBarMiniFrame::OnClose(wxCloseEvent&) {
    // Closing the small frame hides its bar; both stay for the next show.
    CloseBar();
}

// Goes through the site so that the hidden state is recorded in bars_ and gets saved. Without a
// site or a bar there is nothing to record, and the frame just hides.
void SizingBarMiniFrame::CloseBar() {
    if (site_ != nullptr && bar_ != nullptr)
        site_->ShowControlBar(bar_, false, false);
    else
        Hide();
}

// ---------------------------------------------------------------- the site

SizingBarDockSite::SizingBarDockSite(wxFrame* frame) : frame_(frame) {
    // operator[] creates an empty row list per side, so each side has its entry before the first
    // bar docks.
    for (unsigned side : kSides) rows_[side];
    if (frame_ != nullptr) {
        frame_->Bind(wxEVT_SIZE, &SizingBarDockSite::OnFrameSize, this);
        frame_->Bind(wxEVT_DESTROY, &SizingBarDockSite::OnFrameDestroy, this);
        frame_->Bind(wxEVT_IDLE, &SizingBarDockSite::OnFrameIdle, this);
    }
}

// Cuts the ties to windows that may outlive the site. Handlers still bound would call into a dead
// object, and the bars' site pointers are what the posted calls of a drag or a double click test
// before using the site.
SizingBarDockSite::~SizingBarDockSite() {
    CancelDrag();
    outline_.clear();
    for (auto& [bar, frame] : floating_) frame->Detach();
    for (CSizingControlBar* bar : order_) bar->SetDockSite(nullptr);
    if (viewWindow_ != nullptr) viewWindow_->Unbind(wxEVT_DESTROY, &SizingBarDockSite::OnViewDestroy, this);
    // frame_ is null here when the frame went first; OnFrameDestroy has then unbound the size and
    // idle handlers.
    if (frame_ != nullptr) {
        frame_->Unbind(wxEVT_SIZE, &SizingBarDockSite::OnFrameSize, this);
        frame_->Unbind(wxEVT_DESTROY, &SizingBarDockSite::OnFrameDestroy, this);
        frame_->Unbind(wxEVT_IDLE, &SizingBarDockSite::OnFrameIdle, this);
    }
}

void SizingBarDockSite::OnFrameDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() != frame_) return;  // a child's, passed up
    CancelDrag();
    // The strips were created with the frame as parent, so they must be destroyed while it still
    // exists; later, their destructors would reach windows that went with it.
    outline_.clear();
    frame_->Unbind(wxEVT_SIZE, &SizingBarDockSite::OnFrameSize, this);
    frame_->Unbind(wxEVT_IDLE, &SizingBarDockSite::OnFrameIdle, this);
    // A null frame_ marks the site as out of work: docking, floating, dragging and layout test it
    // and return.
    frame_ = nullptr;
}

void SizingBarDockSite::OnFrameSize(wxSizeEvent&) {
    // Not skipped: the frame's own layout would stretch a lone bar over the client area.
    RecalcLayout();
}

// Runs the layout asked for by DelayRecalcLayout, so several delayed changes between two idle
// events cost one pass.
void SizingBarDockSite::OnFrameIdle(wxIdleEvent& event) {
    if (layoutPending_) RecalcLayout();
    event.Skip();
}

// Moves the destroy handler from the old view to the new one. Null is allowed and leaves the
// middle area without a window; setting the same view twice still leaves one binding.
void SizingBarDockSite::SetView(wxWindow* view) {
    if (viewWindow_ != nullptr) viewWindow_->Unbind(wxEVT_DESTROY, &SizingBarDockSite::OnViewDestroy, this);
    viewWindow_ = view;
    if (view != nullptr) view->Bind(wxEVT_DESTROY, &SizingBarDockSite::OnViewDestroy, this);
    RecalcLayout();
}

void SizingBarDockSite::OnViewDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    // Destroy events of child windows travel up to their parents, so just the view's own one
    // clears the pointer.
    if (event.GetEventObject() == viewWindow_) viewWindow_ = nullptr;
}

// Registers a bar without placing it. Null and known bars are ignored, which lets DockControlBar
// and FloatControlBar call this first without resetting a bar's remembered state.
void SizingBarDockSite::AddBar(CSizingControlBar* bar) {
    if (bar == nullptr || bars_.count(bar)) return;
    bars_[bar] = BarInfo{};
    order_.push_back(bar);
    bar->SetDockSite(this);
}

// Forgets a bar wherever it is. Unlike Unlink, this does not move the bar back to the main frame:
// a bar whose window is still a child of the small frame is destroyed along with it. Rows left
// empty are dropped by the next layout.
void SizingBarDockSite::RemoveBar(CSizingControlBar* bar) {
    if (!bars_.count(bar)) return;
    // Must come before the bar is taken off the lists, so that no drag goes on with a bar the site
    // no longer knows.
    if (drag_.bar == bar) CancelDrag();
    for (auto& [side, rows] : rows_)
        for (auto& row : rows) row.erase(std::remove(row.begin(), row.end(), bar), row.end());
    if (auto it = floating_.find(bar); it != floating_.end()) {
        SizingBarMiniFrame* frame = it->second;
        floating_.erase(it);
        frame->Detach();
        // A frame already being torn down must not be destroyed a second time.
        if (!frame->IsBeingDeleted()) frame->Destroy();
    }
    bars_.erase(bar);
    order_.erase(std::remove(order_.begin(), order_.end(), bar), order_.end());
    bar->SetDockSite(nullptr);
    DelayRecalcLayout();
}

// If two bars share an id, the one added first is found. Id 0 must stay unused by bars, because
// saved rows use it as their end mark.
CSizingControlBar* SizingBarDockSite::FindBar(int barId) const {
    for (CSizingControlBar* bar : order_)
        if (bar->GetBarId() == barId) return bar;
    return nullptr;
}

SizingBarMiniFrame* SizingBarDockSite::MiniFrameOf(const CSizingControlBar* bar) const {
    // The map is keyed by non-const pointers; the cast serves the lookup and changes nothing in
    // the bar.
    auto it = floating_.find(const_cast<CSizingControlBar*>(bar));
    return it == floating_.end() ? nullptr : it->second;
}

// Takes a bar out of its row or its small frame, but leaves an emptied row in place, so that a row
// index held by the caller still fits.
void SizingBarDockSite::Unlink(CSizingControlBar* bar) {
    for (auto& [side, rows] : rows_)
        for (auto& row : rows) row.erase(std::remove(row.begin(), row.end(), bar), row.end());
    if (auto it = floating_.find(bar); it != floating_.end()) {
        SizingBarMiniFrame* frame = it->second;
        floating_.erase(it);
        frame->Detach();
        // The bar must leave the small frame before that is destroyed, since wx destroys a
        // window's children with it.
        if (frame_ != nullptr) bar->Reparent(frame_);
        frame->Hide();
        frame->Destroy();
    }
}

// Moves a bar to a side. A row number outside the existing rows opens a new innermost row; a
// negative index appends to the row, and one too large is cut back, so 5 in a row of two bars
// becomes 2. An id that is not a side, or a missing frame, leaves everything as it was.
void SizingBarDockSite::DockControlBar(CSizingControlBar* bar, unsigned dockBarId, int row, int index) {
    if (bar == nullptr || !IsSide(dockBarId) || frame_ == nullptr) return;
    AddBar(bar);
    const bool wasFloating = floating_.count(bar) != 0;
    Unlink(bar);
    if (bar->GetParent() != frame_) bar->Reparent(frame_);
    auto& rows = rows_[dockBarId];
    // Rows emptied by the unlink go, but not before the row index is read.
    if (row >= 0 && row < static_cast<int>(rows.size())) {
        auto& target = rows[row];
        // The index counts the row without the bar itself: Unlink has already taken it out, and
        // MoveDrag skips it when counting.
        const int at =
            index < 0 ? static_cast<int>(target.size()) : std::min(index, static_cast<int>(target.size()));
        if (!target.empty()) bar->keepSize = true;  // the bars already there give it room
        target.insert(target.begin() + at, bar);
    } else {
        // Rows are laid out from the edge inwards, so the last one lies next to the view.
        rows.push_back({bar});
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r.empty(); }), rows.end());
    bar->SetDockBarId(dockBarId);
    BarInfo& info = bars_[bar];
    // Remembered for ToggleDocking and for the saved state, so a floated bar can return to this
    // side.
    info.lastDock = dockBarId;
    // A hidden bar may be docked too: it takes its place in the row and stays hidden until
    // ShowControlBar.
    bar->Show(info.visible);
    if (wasFloating) bar->Refresh();
    // While SetDockState is at work batch_ is above zero, and the single layout comes at its end.
    if (batch_ == 0) RecalcLayout();
}

// The point is where the bar's own corner goes, not the frame's. For (100, 100) and a 15 pixel
// caption the frame is placed at (99, 84), which puts the bar, at (1, 16) inside it, back on (100,
// 100). A bar that floats already just has its frame moved.
void SizingBarDockSite::FloatControlBar(CSizingControlBar* bar, Point screen) {
    if (bar == nullptr || frame_ == nullptr) return;
    AddBar(bar);
    BarInfo& info = bars_[bar];
    const int caption = SmallCaptionHeight();
    info.lastFloat = screen;
    info.floatedOnce = true;
    if (SizingBarMiniFrame* existing = MiniFrameOf(bar)) {
        platform::ui::PlaceTopWindow(existing, platform::ui::Point{screen.x - 1, screen.y - caption - 1});
        return;
    }
    Unlink(bar);
    auto* frame = new SizingBarMiniFrame(*this, frame_, bar);
    floating_[bar] = frame;
    bar->SetDockBarId(CSizingControlBar::kFloating);
    // Must precede FitBar, which positions the bar relative to the small frame.
    bar->Reparent(frame);
    bar->SetNeighbours(false, false);
    frame->FitBar();
    platform::ui::PlaceTopWindow(frame, platform::ui::Point{screen.x - 1, screen.y - caption - 1});
    bar->Show(info.visible);
    frame->Show(info.visible);
    if (batch_ == 0) RecalcLayout();
}

// The flag in bars_ is what layout and saving go by, so visibility should be changed here and not
// with Show on the bar alone. Unknown bars are ignored.
void SizingBarDockSite::ShowControlBar(CSizingControlBar* bar, bool show, bool delay) {
    auto it = bars_.find(bar);
    if (it == bars_.end()) return;
    it->second.visible = show;
    if (SizingBarMiniFrame* frame = MiniFrameOf(bar)) {
        bar->Show(show);
        frame->Show(show);
    } else {
        // A docked bar that returns gets the same treatment as a newcomer to a filled row: it
        // keeps its size and the others make room.
        if (show && !bar->IsShown() && !bar->IsFloating()) bar->keepSize = true;
        bar->Show(show);
    }
    if (delay || batch_ != 0)
        DelayRecalcLayout();
    else
        RecalcLayout();
}

// Tells what was asked for, not what is on the screen. Bars unknown to the site count as hidden.
bool SizingBarDockSite::IsBarVisible(const CSizingControlBar* bar) const {
    auto it = bars_.find(const_cast<CSizingControlBar*>(bar));
    return it != bars_.end() && it->second.visible;
}

void SizingBarDockSite::ToggleDocking(CSizingControlBar* bar) {
    auto it = bars_.find(bar);
    if (it == bars_.end()) return;
    if (MiniFrameOf(bar) != nullptr) {
        DockControlBar(bar, it->second.lastDock);
        return;
    }
    Point at = it->second.lastFloat;
    // A bar that has not floated yet has no remembered place, so it floats where it stands now.
    if (!it->second.floatedOnce) {
        const wxPoint p = bar->GetScreenPosition();
        at = {p.x, p.y};
    }
    FloatControlBar(bar, at);
}

const std::vector<std::vector<CSizingControlBar*>>& SizingBarDockSite::Rows(unsigned dockBarId) const {
    // Static, because the method returns a reference and an unknown side needs something lasting
    // to refer to.
    static const std::vector<std::vector<CSizingControlBar*>> none;
    auto it = rows_.find(dockBarId);
    return it == rows_.end() ? none : it->second;
}

// Returns the visible bars of the row, in row order. A hidden bar gets its visible neighbours
// without itself; a floating bar is in no row and gets an empty list.
std::vector<CSizingControlBar*> SizingBarDockSite::RowOf(const CSizingControlBar* bar) const {
    for (const auto& [side, rows] : rows_) {
        for (const auto& row : rows) {
            if (std::find(row.begin(), row.end(), bar) == row.end()) continue;
            std::vector<CSizingControlBar*> shown;
            for (CSizingControlBar* b : row)
                if (IsBarVisible(b)) shown.push_back(b);
            return shown;
        }
    }
    return {};
}

// Measures the view across the bar's row: the space into which the row could still grow thicker.
int SizingBarDockSite::FreeExtent(const CSizingControlBar* bar) const {
    return bar->IsHorzDocked() ? view_.Height() : view_.Width();
}

// Without a frame there is nothing to lay out and no idle event to do it, so the request is
// dropped.
void SizingBarDockSite::DelayRecalcLayout() {
    layoutPending_ = frame_ != nullptr;
}

// Starts with the whole client area and lets each side cut its rows off in the order of kSides. In
// a client area of 800 x 600 with a top row 50 high and a left row 120 wide, the left side gets
// {0, 50, 120, 600} and the view {120, 50, 800, 600}.
void SizingBarDockSite::RecalcLayout() {
    layoutPending_ = false;
    if (frame_ == nullptr) return;
    const wxSize client = frame_->GetClientSize();
    Rect area{0, 0, client.x, client.y};
    for (unsigned side : kSides) {
        auto& rows = rows_[side];
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r.empty(); }),
                   rows.end());
        const Rect before = area;
        rowRects_[side].clear();
        // PlaceRow may insert a row right after the one it places, so the size is read anew on
        // each turn and the new row comes next.
        for (size_t r = 0; r < rows.size(); ++r) PlaceRow(side, r, area);
        switch (side) {
            case Bar::kDockTop:
                // A side without visible bars gets a rectangle of no thickness along its edge;
                // MoveDrag widens it, so a bar can be docked there as well.
                sideRects_[side] = {before.left, before.top, before.right, area.top};
                break;
            case Bar::kDockBottom:
                sideRects_[side] = {before.left, area.bottom, before.right, before.bottom};
                break;
            case Bar::kDockLeft:
                sideRects_[side] = {before.left, before.top, area.left, before.bottom};
                break;
            default:
                sideRects_[side] = {area.right, before.top, before.right, before.bottom};
                break;
        }
    }
    view_ = area;
    // Rows thicker than the client area leave a negative rest: a top row of 120 in a height of 100
    // gives -20, which becomes 0.
    if (viewWindow_ != nullptr)
        viewWindow_->SetSize(area.left, area.top, std::max(area.Width(), 0), std::max(area.Height(), 0));
}

// Lays out one row and takes its thickness off the area. Each call adds one rectangle to
// rowRects_, so that entry k there belongs to row k in rows_; MoveDrag relies on this match.
void SizingBarDockSite::PlaceRow(unsigned side, size_t rowIndex, Rect& area) {
    auto& rows = rows_[side];
    std::vector<CSizingControlBar*> shown;
    for (CSizingControlBar* bar : rows[rowIndex])
        if (IsBarVisible(bar)) shown.push_back(bar);
    if (shown.empty()) {
        // A row of hidden bars takes no space but still needs its entry, or the rectangles after
        // it would belong to the wrong rows.
        rowRects_[side].push_back({});
        return;
    }
    const bool horizontal = IsHorzSide(side);
    // The row's length as the bars measure it: they overlap their neighbours by 2 pixels.
    const int length = horizontal ? area.Width() + 2 : area.Height() - 2;
    SizingBarRow row(shown);
    // Tells how many bars, from the start, fit into the length. The rest go into a new row just
    // inside this one: with three bars and a result of 2, the third moves on. At least one bar has
    // to be kept, or the row would be passed on without end.
    const size_t kept = row.Negotiate(length);
    if (kept < shown.size()) {
        auto& all = rows[rowIndex];
        // Searched in the full row, since hidden bars stand between the shown ones. Hidden bars
        // behind the first one moved go along with it.
        auto first = std::find(all.begin(), all.end(), shown[kept]);
        // Copied out before the insert below, which may reallocate rows and so leave the reference
        // all invalid; it must not be used after that.
        std::vector<CSizingControlBar*> moved(first, all.end());
        all.erase(first, all.end());
        rows.insert(rows.begin() + static_cast<long>(rowIndex) + 1, std::move(moved));
        shown.resize(kept);
    }
    // A fresh row object, because the bars moved out above no longer count when the starting
    // points are set.
    const std::vector<int> starts = SizingBarRow(shown).Align();
    int thickness = 0;
    for (CSizingControlBar* bar : shown) {
        const Size s = bar->CalcFixedLayout(false, horizontal);
        // The thickest bar decides for the row, and the others are stretched to it: heights of 40
        // and 60 make both bars 60 high.
        thickness = std::max(thickness, horizontal ? s.cy : s.cx);
    }
    Rect rowRect;
    switch (side) {
        case Bar::kDockTop:
            rowRect = {area.left, area.top, area.right, area.top + thickness};
            area.top += thickness;
            break;
        case Bar::kDockBottom:
            rowRect = {area.left, area.bottom - thickness, area.right, area.bottom};
            area.bottom -= thickness;
            break;
        case Bar::kDockLeft:
            rowRect = {area.left, area.top, area.left + thickness, area.bottom};
            area.left += thickness;
            break;
        default:
            rowRect = {area.right - thickness, area.top, area.right, area.bottom};
            area.right -= thickness;
            break;
    }
    rowRects_[side].push_back(rowRect);
    for (size_t i = 0; i < shown.size(); ++i) {
        CSizingControlBar* bar = shown[i];
        const Size s = bar->CalcFixedLayout(false, horizontal);
        Rect r = horizontal ? Rect::FromXYWH(rowRect.left + starts[i], rowRect.top, s.cx, thickness)
                            : Rect::FromXYWH(rowRect.left, rowRect.top + starts[i], thickness, s.cy);
        bar->SetDockBarId(side);
        bar->SetSize(r.left, r.top, r.Width(), r.Height());
        // The first bar has no neighbour before it and the last none after it, so a bar alone in
        // its row gets false for both.
        bar->SetNeighbours(i > 0, i + 1 < shown.size());
    }
}

// ---------------------------------------------------------------- dragging

Rect SizingBarDockSite::ClientScreenRect() const {
    // An empty rectangle contains no point, so a drag without a frame finds no side to dock at.
    if (frame_ == nullptr) return {};
    const wxPoint origin = frame_->ClientToScreen(wxPoint(0, 0));
    const wxSize size = frame_->GetClientSize();
    return Rect::FromXYWH(origin.x, origin.y, size.x, size.y);
}

// Begins a drag if none is running and the bar is known to the site. The capture window must be
// one whose mouse handlers pass motion and release on to the site, or the drag would not end.
void SizingBarDockSite::StartDrag(CSizingControlBar* bar, Point screen, wxWindow* captureWindow) {
    if (IsDragging() || frame_ == nullptr || !bars_.count(bar)) return;
    const Rect barRect = ScreenRectOf(bar);
    drag_ = Drag{};
    drag_.bar = bar;
    drag_.capture = captureWindow;
    // The pointer's place relative to the bar's corner, kept through the drag so the bar does not
    // jump. With the bar at (300, 200) and the pointer at (310, 215) it is (10, 15); a press on a
    // small frame's caption lies above the bar and gives a negative y.
    drag_.offset = {screen.x - barRect.left, screen.y - barRect.top};
    drag_.start = screen;
    if (captureWindow != nullptr && !captureWindow->HasCapture()) captureWindow->CaptureMouse();
    MoveDrag(screen, false);
}

// Works out afresh, at each call, where the bar would land. A row and index of -1 stand for a new
// row on the side. Outside the client area, or with docking turned off, the target stays floating.
void SizingBarDockSite::MoveDrag(Point screen, bool noDocking) {
    if (!IsDragging()) return;
    CSizingControlBar* bar = drag_.bar;
    drag_.target = CSizingControlBar::kFloating;
    drag_.row = drag_.index = -1;
    const Rect client = ClientScreenRect();
    if (!noDocking && client.Contains(screen)) {
        for (unsigned side : kSides) {
            // The layout stores client coordinates; the shift makes them comparable with the
            // pointer. An empty top side then reaches 16 pixels down from the edge.
            Rect zone = sideRects_[side].Offset(client.left, client.top);
            switch (side) {
                case Bar::kDockTop:
                    zone.bottom += kDockZone;
                    break;
                case Bar::kDockBottom:
                    zone.top -= kDockZone;
                    break;
                case Bar::kDockLeft:
                    zone.right += kDockZone;
                    break;
                default:
                    zone.left -= kDockZone;
                    break;
            }
            // The first side that matches wins, so where the zones overlap near a corner, top and
            // bottom go before left and right.
            if (!zone.Contains(screen)) continue;
            drag_.target = side;
            const auto& rects = rowRects_[side];
            const auto& rows = rows_[side];
            // Both sizes are checked because the rectangles date from the last layout, while rows_
            // may have changed since. A pointer in the zone but over no row leaves the row at -1,
            // which makes a new one.
            for (size_t k = 0; k < rects.size() && k < rows.size(); ++k) {
                if (!rects[k].Offset(client.left, client.top).Contains(screen)) continue;
                drag_.row = static_cast<int>(k);
                // Before the first bar whose middle lies past the pointer.
                int index = 0;
                for (CSizingControlBar* other : rows[k]) {
                    if (other == bar) continue;
                    const Rect r = ScreenRectOf(other);
                    const int middle = IsHorzSide(side) ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2;
                    // With middles at 100 and 300 and the pointer at 200, the first bar is passed
                    // and the second stops the loop, giving index 1.
                    if ((IsHorzSide(side) ? screen.x : screen.y) < middle) break;
                    ++index;
                }
                drag_.index = index;
                break;
            }
            break;
        }
    }
    if (drag_.target == CSizingControlBar::kFloating) {
        const Size s = bar->CalcDynamicLayout(0, CSizingControlBar::kMruWidth);
        const int caption = SmallCaptionHeight();
        // The same sums as in FloatControlBar and FitBar, so the outline shows the small frame
        // where it would appear, border and caption included.
        drag_.rect = Rect::FromXYWH(screen.x - drag_.offset.x - 1, screen.y - drag_.offset.y - caption - 1,
                                    s.cx + 2, s.cy + caption + 2);
    } else {
        const Size s = bar->CalcFixedLayout(false, IsHorzSide(drag_.target));
        // The bar's docked size can differ from its present one, so the grip is pulled inside it
        // to keep the pointer on the outline: in a width of 50, an offset of 120 becomes 49, and a
        // negative one becomes 0.
        const int dx = std::clamp(drag_.offset.x, 0, std::max(s.cx - 1, 0));
        const int dy = std::clamp(drag_.offset.y, 0, std::max(s.cy - 1, 0));
        drag_.rect = Rect::FromXYWH(screen.x - dx, screen.y - dy, s.cx, s.cy);
    }
    ShowDragOutline(drag_.rect);
}

// The strips are made at the first drag and then reused. Top and bottom span the full width and
// the side strips fit between them, so no two overlap. In a rectangle 6 pixels high or less the
// side strips come out empty, and the tracker hides them.
void SizingBarDockSite::ShowDragOutline(const Rect& r) {
    if (frame_ == nullptr) return;
    while (outline_.size() < 4) outline_.push_back(std::make_unique<SizingBarTracker>(frame_));
    outline_[0]->Show({r.left, r.top, r.right, r.top + kOutline});
    outline_[1]->Show({r.left, r.bottom - kOutline, r.right, r.bottom});
    outline_[2]->Show({r.left, r.top + kOutline, r.left + kOutline, r.bottom - kOutline});
    outline_[3]->Show({r.right - kOutline, r.top + kOutline, r.right, r.bottom - kOutline});
}

bool SizingBarDockSite::IsDragOutlineShown() const {
    // The four strips are shown and hidden together, so the first stands for all.
    return !outline_.empty() && outline_[0]->IsShown();
}

void SizingBarDockSite::ReleaseDragCapture() {
    // wx asserts when a window releases a capture it does not hold, and the system may have taken
    // it already.
    if (drag_.capture != nullptr && drag_.capture->HasCapture()) drag_.capture->ReleaseMouse();
    drag_.capture = nullptr;
}

// Ends a drag without moving the bar. It may be called with no drag running, as the destructor
// does.
void SizingBarDockSite::CancelDrag() {
    ReleaseDragCapture();
    for (auto& part : outline_) part->Hide();
    drag_ = Drag{};
}

// Gives the mouse back at once but leaves the outcome to a posted call, so that the small frame is
// not destroyed inside its own mouse handler. The drag stays open until then.
void SizingBarDockSite::DragMouseUp(Point screen, bool noDocking) {
    if (!IsDragging()) return;
    ReleaseDragCapture();
    CSizingControlBar* bar = drag_.bar;
    bar->CallAfter([bar, screen, noDocking] {
        if (SizingBarDockSite* site = bar->DockSite()) site->EndDrag(screen, noDocking);
    });
}

void SizingBarDockSite::EndDrag(Point screen, bool noDocking) {
    // The drag may have been cancelled between the button's release and this posted call.
    if (!IsDragging()) return;
    MoveDrag(screen, noDocking);
    // A copy, because CancelDrag resets drag_ before the target is used.
    const Drag drag = drag_;
    CancelDrag();
    // A click without a move is no drag.
    const int threshold = std::max(wxSystemSettings::GetMetric(wxSYS_DRAG_X), 3);
    if (std::abs(screen.x - drag.start.x) <= threshold && std::abs(screen.y - drag.start.y) <= threshold)
        return;
    if (drag.target == CSizingControlBar::kFloating)
        FloatControlBar(drag.bar, {screen.x - drag.offset.x, screen.y - drag.offset.y});
    else
        DockControlBar(drag.bar, drag.target, drag.row, drag.index);
}

// ---------------------------------------------------------------- dock state

SizingBarDockState SizingBarDockSite::GetDockState() const {
    // Sides come first, then floating bars, then one entry per bar with its visibility and last
    // side. SetDockState reads them back by kind.
    SizingBarDockState state;
    for (unsigned side : kSides) {
        SizingBarDockState::DockBar dock;
        dock.id = side;
        for (const auto& row : Rows(side)) {
            if (row.empty()) continue;
            for (const CSizingControlBar* bar : row) dock.bars.push_back(bar->GetBarId());
            // Zero closes a row: the rows {1, 2} and {3} are stored as 1, 2, 0, 3, 0.
            dock.bars.push_back(0);
        }
        state.dockBars.push_back(dock);
    }
    for (const CSizingControlBar* bar : order_) {
        if (SizingBarMiniFrame* frame = MiniFrameOf(bar)) {
            // The corner of the small frame, not of the bar inside it.
            const wxPoint p = frame->GetPosition();
            state.dockBars.push_back({CSizingControlBar::kFloating, {p.x, p.y}, {bar->GetBarId(), 0}});
        }
    }
    for (const CSizingControlBar* bar : order_) {
        const BarInfo& info = bars_.at(const_cast<CSizingControlBar*>(bar));
        state.bars.push_back({bar->GetBarId(), info.visible, info.lastDock});
    }
    return state;
}

void SizingBarDockSite::SetDockState(const SizingBarDockState& state) {
    if (frame_ == nullptr) return;
    // One layout at the end: rows laid out half-filled would bend the stored sizes.
    ++batch_;
    // Flags come first, because docking and floating below show or hide each bar by them. Bars
    // with unknown ids are skipped, and a stored side that is none leaves the remembered one in
    // place.
    for (const auto& entry : state.bars) {
        CSizingControlBar* bar = FindBar(entry.id);
        if (bar == nullptr) continue;
        BarInfo& info = bars_[bar];
        info.visible = entry.visible;
        if (IsSide(entry.lastDock)) info.lastDock = entry.lastDock;
    }
    for (const auto& dock : state.dockBars) {
        if (IsSide(dock.id)) {
            int row = -1;
            bool newRow = true;
            for (int id : dock.bars) {
                // On an empty side, 1, 2, 0, 3, 0 opens a row with bar 1, puts 2 beside it and
                // opens another row for 3. An unknown id leaves newRow set, so the first known bar
                // after it opens the row.
                if (id == 0) {
                    newRow = true;
                    continue;
                }
                CSizingControlBar* bar = FindBar(id);
                if (bar == nullptr) continue;
                if (newRow) {
                    DockControlBar(bar, dock.id, -1);
                    // Read after the call, since docking the bar may also have removed a row that
                    // it left empty.
                    row = static_cast<int>(rows_[dock.id].size()) - 1;
                    newRow = false;
                } else {
                    DockControlBar(bar, dock.id, row, -1);
                }
                bar->keepSize = false;  // restored sizes, not a newcomer's
            }
        } else if (dock.id == CSizingControlBar::kFloating) {
            for (int id : dock.bars) {
                if (CSizingControlBar* bar = id != 0 ? FindBar(id) : nullptr) {
                    // The stored point is the small frame's corner; the bar goes there.
                    FloatControlBar(bar, dock.point);
                    break;
                }
            }
        }
    }
    // Reaches bars that have a flag but no stored place as well. The delay just marks a layout as
    // pending, and the one at the end settles it.
    for (const auto& entry : state.bars)
        if (CSizingControlBar* bar = FindBar(entry.id)) ShowControlBar(bar, entry.visible, true);
    --batch_;
    RecalcLayout();
}

// Writes places and bars into one run of numbered sections, told apart by "DockBar" being 1 or 0.
// Four sides, one floating bar and three bar entries fill sections 0 to 7, and the summary then
// says 8.
void SizingBarDockSite::WriteDockState(BarProfile& profile, const std::string& name,
                                       const SizingBarDockState& state) {
    int index = 0;
    for (const auto& dock : state.dockBars) {
        const std::string section = EntrySection(name, index++);
        profile.WriteInt(section, "BarID", static_cast<int>(dock.id));
        profile.WriteInt(section, "DockBar", 1);
        profile.WriteInt(section, "XPos", dock.point.x);
        profile.WriteInt(section, "YPos", dock.point.y);
        profile.WriteInt(section, "Bars", static_cast<int>(dock.bars.size()));
        for (size_t i = 0; i < dock.bars.size(); ++i)
            profile.WriteInt(section, "Bar#" + std::to_string(i), dock.bars[i]);
    }
    for (const auto& bar : state.bars) {
        const std::string section = EntrySection(name, index++);
        profile.WriteInt(section, "BarID", bar.id);
        profile.WriteInt(section, "DockBar", 0);
        profile.WriteInt(section, "Visible", bar.visible ? 1 : 0);
        profile.WriteInt(section, "MRUDockID", static_cast<int>(bar.lastDock));
    }
    // The count goes last: a write cut short leaves the previous state readable.
    profile.WriteInt(name + "-Summary", "Bars", index);
}

// Reads what WriteDockState wrote. A missing or unusable total gives an empty state, which
// LoadBarState takes as nothing to restore.
SizingBarDockState SizingBarDockSite::ReadDockState(BarProfile& profile, const std::string& name) {
    SizingBarDockState state;
    const int count = profile.GetInt(name + "-Summary", "Bars", 0);
    if (count <= 0 || count > kMaxEntries) return state;
    for (int i = 0; i < count; ++i) {
        const std::string section = EntrySection(name, i);
        const int id = profile.GetInt(section, "BarID", 0);
        if (profile.GetInt(section, "DockBar", 0) != 0) {
            SizingBarDockState::DockBar dock;
            dock.id = static_cast<unsigned>(id);
            dock.point = {profile.GetInt(section, "XPos", 0), profile.GetInt(section, "YPos", 0)};
            const int bars = profile.GetInt(section, "Bars", 0);
            // A damaged list costs just this entry; the others are still read.
            if (bars < 0 || bars > kMaxEntries) continue;
            for (int k = 0; k < bars; ++k)
                dock.bars.push_back(profile.GetInt(section, "Bar#" + std::to_string(k), 0));
            state.dockBars.push_back(std::move(dock));
        } else if (id != 0) {
            SizingBarDockState::Bar bar;
            bar.id = id;
            // Missing values fall back to a visible bar that docks at the bottom.
            bar.visible = profile.GetInt(section, "Visible", 1) != 0;
            bar.lastDock = static_cast<unsigned>(
                profile.GetInt(section, "MRUDockID", static_cast<int>(CSizingControlBar::kDockBottom)));
            state.bars.push_back(bar);
        }
    }
    return state;
}

// Moves the saved place of a floating bar by dx and dy directly in the profile, without touching
// bars on the screen. Entries for docked bars, and floating ones that do not hold this bar, stay
// as they are: an XPos of 100 with dx 20 becomes 120.
void SizingBarDockSite::ShiftFloatingEntries(BarProfile& profile, const std::string& name, int barId, int dx,
                                             int dy) {
    const int count = profile.GetInt(name + "-Summary", "Bars", 0);
    if (count <= 0 || count > kMaxEntries) return;
    for (int i = 0; i < count; ++i) {
        const std::string section = EntrySection(name, i);
        if (profile.GetInt(section, "DockBar", 0) == 0 ||
            profile.GetInt(section, "BarID", 0) != static_cast<int>(CSizingControlBar::kFloating))
            continue;
        const int bars = profile.GetInt(section, "Bars", 0);
        if (bars < 0 || bars > kMaxEntries) continue;
        bool holds = false;
        // Stops reading at the first match.
        for (int k = 0; k < bars && !holds; ++k)
            holds = profile.GetInt(section, "Bar#" + std::to_string(k), 0) == barId;
        if (!holds) continue;
        profile.WriteInt(section, "XPos", profile.GetInt(section, "XPos", 0) + dx);
        profile.WriteInt(section, "YPos", profile.GetInt(section, "YPos", 0) + dy);
    }
}

void SizingBarDockSite::SaveBarState(BarProfile& profile, const std::string& name) const {
    WriteDockState(profile, name, GetDockState());
}

void SizingBarDockSite::LoadBarState(BarProfile& profile, const std::string& name) {
    const SizingBarDockState state = ReadDockState(profile, name);
    // With nothing saved, or a summary that was refused, the present arrangement is left alone.
    if (!state.dockBars.empty() || !state.bars.empty()) SetDockState(state);
}

}  // namespace controls
