#pragma once
// The scope graph without its window: traces with their own scale and offset in
// divisions, cursors and annotations, the mapping between data and pixels, the
// view operations, the mouse modes, the layout and the list of things to paint.
// The window (CScopeCtrl) derives from it and fills in the hooks.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scope/PaintList.h"
#include "scope/ScopeTypes.h"

namespace scope {

class CScopeModel {
  public:
    enum MouseMode { kNone = 0, kTrack = 1, kZoom = 2, kPanXY = 3, kPanX = 4, kPanY = 5 };
    enum Cursor { kArrow, kCross };

    // Horizontal scroll bar settings, in steps of `step` data units.
    struct ScrollInfo {
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        int position = 0;
        double step = 0;
    };
    enum ScrollCode {
        kLineLeft = 0,
        kLineRight = 1,
        kPageLeft = 2,
        kPageRight = 3,
        kThumbPosition = 4,
        kThumbTrack = 5,
        kLeft = 6,
        kRight = 7,
        kEndScroll = 8
    };

    // What the property dialog and the panes edit before they apply it.
    struct EditRecord {
        ElementProps element;
        ScopeCursor cursor;
        ScopeAnnotation annotation;
        double xUnitxGrid = 0.2;
        double xPosition = 0;  // AXMin - XMin
    };

    CScopeModel();
    virtual ~CScopeModel();
    CScopeModel(const CScopeModel&) = delete;
    CScopeModel& operator=(const CScopeModel&) = delete;

    // --- appearance (names as in the settings text) ---
    std::string caption = "ScopeCtrl";
    std::string xLabel, yLabel;
    std::string xName = "x";
    std::string formatAxisBottom = "%g", formatAxisLeft = "%g";
    bool xTime = false, yTime = false;
    bool xLog = false, yLog = false;
    short frameStyle = 2;  // 0 flat, 1 scope, 2 bitmap
    short nx = 10, ny = 8;
    bool gridShow = false;
    short xPos = -1, yPos = -1;
    short xDiv = 5, yDiv = 5;
    COLORREF xColor = 0, yColor = 0;
    COLORREF controlFrameColor = 0xFFFFFF;
    COLORREF plotAreaColor = 0;
    COLORREF axisColor = 0;
    COLORREF labelColor = 0;
    COLORREF gridColor = 0x808080;
    COLORREF cursorColor = 0xFFFFFF;
    short popupShow = 0, popupX = -32767, popupY = -32767;
    bool propertyPageEnabled = true;
    bool showScrollBar = false;

    // --- view ---
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    double axMin = 0, axMax = 1, ayMin = 0, ayMax = 1;
    double xUnitxGrid = 0.2;

    // Divisions as divisors: never below 1, whatever a file or an edit gave.
    int Nx() const { return nx < 1 ? 1 : nx; }
    int Ny() const { return ny < 1 ? 1 : ny; }
    int FontSize() const { return fontSize_; }
    // 6..99 recreates the label font; other values are ignored.
    void SetFontSize(int height);

    // --- elements ---
    std::list<CGraphElement>& Elements() { return elements_; }
    const std::list<CGraphElement>& Elements() const { return elements_; }
    int AddElement();
    std::optional<int> CopyElement(int sourceId);
    void DeleteElement(int id);
    CGraphElement* FindElement(int id);
    const CGraphElement* FindElement(int id) const;
    void SelectElement(CGraphElement* element);
    void ReselectCurrentElement();
    int CurrentElementId() const { return currentElement_; }
    CGraphElement* CurrentElement() { return FindElement(currentElement_); }
    void AddPoint(int id, double x, double y);
    void ClearElement(int id);
    bool HasData() const { return hasData_; }
    // Links an element to the pane that shows its scale (none: unlink).
    void SetElementPane(int id, IScopePane* pane);
    void SetLinkedPane(IScopePane* pane);
    IScopePane* LinkedPane() const;

    // --- view operations ---
    void SetRange(double yMax, double xMin, double xMax, double yMin);
    void RefreshRange();
    void AutoScale(int mode);
    void ApplyXUnitsPerGrid();
    void ApplyXPosition();
    void ApplyElementUnitsPerGrid();
    void ApplyElementOffset();
    void CentreElement();
    void SetElementName();
    void SetElementMode();
    void UpdateUnitsPerGrid();
    void ComputeScales();
    // Middle and out-of-range flags of an element over the points in view.
    void ComputeMiddle(CGraphElement& element) const;

    // --- cursors and annotations ---
    std::vector<ScopeCursor>& Cursors() { return cursors_; }
    const std::vector<ScopeCursor>& Cursors() const { return cursors_; }
    int AddCursor();
    void DeleteCursor(int index);
    int CurrentCursor() const { return currentCursor_; }
    void SelectCursor(int index);
    void SetCursorX();
    void SetCursorY();
    void SetCurrentCursorName(const std::string& name);
    std::vector<ScopeAnnotation>& Annotations() { return annotations_; }
    const std::vector<ScopeAnnotation>& Annotations() const { return annotations_; }
    int AddAnnotation(const ScopeAnnotation& annotation);
    void DeleteAnnotation(int index);
    int CurrentAnnotation() const { return currentAnnotation_; }
    void SelectAnnotation(int index);

    EditRecord& Edit() { return edit_; }

    // --- mouse ---
    int MouseMode() const { return mouseMode_; }
    void SetMouseMode(int mode);
    void OnLButtonDown(Point point);
    void OnMouseMove(Point point, bool leftOnly);
    void OnLButtonUp(Point point);
    void OnLButtonDblClk(Point point);
    double MouseX() const { return mouseX_; }
    double MouseY() const { return mouseY_; }
    bool IsZooming() const { return zooming_; }
    Rect ZoomBand() const;  // normalised
    const std::string& TooltipText() const { return tooltipText_; }
    bool TooltipShown() const { return tooltipShown_; }

    // --- scroll bar ---
    ScrollInfo ComputeScrollBar() const;
    const ScrollInfo& Scroll() const { return scroll_; }
    void OnHScroll(int code, int thumb);

    // --- settings text ---
    std::string SaveSettings() const;
    int LoadSettings(const std::string& text);

    // --- geometry and painting ---
    void SetGraphSize(int width, int height);
    Rect GraphRect() const { return client_; }
    Rect PlotRect() const { return plot_; }
    double UnitsPerPixelX() const { return xPerPixel_; }
    double UnitsPerPixelY() const { return yPerPixel_; }
    double AxisValue() const { return axisValue_; }
    void SetTextMetrics(std::shared_ptr<const ITextMetrics> metrics);
    const ITextMetrics& Metrics() const { return *metrics_; }
    // Places the plot area from the texts it leaves room for.
    void LayoutPlot();
    PaintList BuildPaintList();
    // Pixel of a data x or a drawn y value (log10 applied on log axes, saturated).
    int PixelX(double x) const;
    int PixelY(double y) const;
    // Drawn value of an element's y: mode, offset, scale and the axis value.
    double DrawnY(const CGraphElement& element, double y) const;

    // Drops cached pens and brushes (the window keeps them).
    virtual void DropDrawingCache() {}
    // Draws again soon.
    void Redraw() { Invalidate(); }

  protected:
    // Hooks of the window; the model alone only remembers.
    virtual void Invalidate() { ++invalidations_; }
    virtual bool HasLiveWindow() const { return false; }
    virtual void ApplyScrollBar(const ScrollInfo&) {}
    virtual void ShowTooltip(const std::string&, Point) {}
    virtual void HideTooltip() {}
    virtual void SetMouseCursor(Cursor) {}
    virtual void OpenPropertyDialog() {}
    virtual void OwnerCursorRefresh() {}

  public:
    int Invalidations() const { return invalidations_; }
    // Called at every release of the left button (the owner's cursor readout).
    std::function<void()> onLeftButtonUp;
    // Counted by the model itself when it opens nothing (tests).
    int propertyDialogRequests = 0;

  protected:
    void NotifyLinkedPane() const;
    void NotifyPane(const CGraphElement& element) const;

    // SetRange that counts the range as changed even when it is the same.
    void SetRangeImpl(double yMax, double xMin, double xMax, double yMin, bool force);

  private:
    void UpdateMousePosition(Point point);
    void Pan(Point point);
    void ZoomTo(const Rect& band);
    double SnapToPane(const CGraphElement& element, double value) const;
    void DrawGrid(PaintList& out) const;
    void DrawLabels(PaintList& out) const;
    void DrawElement(PaintList& out, const CGraphElement& element, int zeroCount, int namedCount,
                     int scaleCount, int starCount) const;
    void DrawTrace(PaintList& out, const CGraphElement& element) const;
    void DrawSymbols(PaintList& out, const CGraphElement& element) const;
    void DrawCursors(PaintList& out) const;
    void DrawAnnotations(PaintList& out) const;
    std::string TickLabel(double value, bool xAxis) const;
    Size TextSize(ScopeFont font, std::string_view text) const;

    std::list<CGraphElement> elements_;
    std::vector<ScopeCursor> cursors_;
    std::vector<ScopeAnnotation> annotations_;
    EditRecord edit_;
    int currentElement_ = -1;
    int currentCursor_ = -1;
    int currentAnnotation_ = -1;
    bool hasData_ = false;
    IScopePane* linkedPane_ = nullptr;
    platform::WindowHandle linkedPaneHandle_ = 0;
    int fontSize_ = 12;
    int lastDeletedId_ = -1;

    int mouseMode_ = kNone;
    Point anchor_;
    Point bandEnd_;
    bool zooming_ = false;
    bool leftDown_ = false;
    double mouseX_ = 0, mouseY_ = 0;
    std::string tooltipText_;
    bool tooltipShown_ = false;

    ScrollInfo scroll_;
    Rect client_{0, 0, 700, 350};
    Rect plot_;
    double xPerPixel_ = 0, yPerPixel_ = 0;
    double axisValue_ = 0.5;
    std::shared_ptr<const ITextMetrics> metrics_;
    int invalidations_ = 0;
};

}  // namespace scope
