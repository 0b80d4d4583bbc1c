#pragma once
// The scope graph window of the oscilloscope and the tuning pages: the model
// drawn off-screen through the drawing context, the mouse, the horizontal
// scroll bar, the tracking tip and the property dialog on a double click.

#include <functional>
#include <map>
#include <memory>

#include <wx/window.h>

#include "platform/ui/DrawContext.h"
#include "scope/ScopeModel.h"

class wxPopupWindow;
class wxStaticText;

namespace scope {

// Text sizes in the fonts the window draws with.
class WxTextMetrics : public ITextMetrics {
  public:
    WxTextMetrics();
    ~WxTextMetrics() override;
    Size Extent(ScopeFont font, int labelHeight, std::string_view text) const override;
    static platform::ui::FontSpec Spec(ScopeFont font, int labelHeight);

  private:
    std::unique_ptr<platform::ui::MemoryCanvas> canvas_;
};

// Draws a paint list into a drawing context.
void DrawPaintList(platform::ui::DrawContext& dc, const PaintList& list, int labelHeight);

class CScopeCtrl : public wxWindow, public CScopeModel {
  public:
    static constexpr const char* kClassName = "ScopeCtrl";
    CScopeCtrl();
    ~CScopeCtrl() override;

    bool Create(wxWindow* parent, int id, const Rect& rect);

    // What a paint shows: the off-screen picture and the rubber band over it.
    void PaintTo(platform::ui::DrawContext& dc);
    int DrawCount() const { return drawCount_; }
    // The dialog a double click opens; by default the property dialog.
    std::function<void(CScopeCtrl&)> propertyDialog;
    // The window's own scroll bar as it stands (range from 0).
    bool ScrollBarShown() const { return scrollShown_; }
    void ShowScrollBarNow(bool show);

    void DropDrawingCache() override;

  protected:
    void Invalidate() override;
    bool HasLiveWindow() const override { return GetHandle() != nullptr; }
    void ApplyScrollBar(const ScrollInfo& info) override;
    void ShowTooltip(const std::string& text, Point point) override;
    void HideTooltip() override;
    void SetMouseCursor(Cursor cursor) override;
    void OpenPropertyDialog() override;

  private:
    void OnPaintEvent(wxPaintEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnMouseEvent(wxMouseEvent& event);
    void OnScrollEvent(wxScrollWinEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    std::unique_ptr<platform::ui::MemoryCanvas> memory_;
    wxPopupWindow* tip_ = nullptr;
    wxStaticText* tipText_ = nullptr;
    int drawCount_ = 0;
    bool scrollShown_ = false;
};

}  // namespace scope
