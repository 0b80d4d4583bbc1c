#pragma once
// "V/F": the regulator's under-frequency characteristic. The grid of "Extra\VF" beside a graph of
// the four-point curve (how far the output voltage drops as the frequency falls) and the state of
// the curve in the regulator; after the curve is written the page acknowledges it to the drive.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <wx/window.h>

#include "drive/ParamCell.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Geometry.h"
#include "regulator/XulPage.h"

namespace regulator {

enum : int {
    IDC_XUL_VF_FRAME = 2131,
    IDC_XUL_VF_STATUS_LABEL = 2132,
    IDC_XUL_VF_STATUS = 2133,
    IDC_XUL_VF_GRID = 2134,
    IDC_XUL_VF_GRAPH = 2135,
};

// The curve: F0..F3 then V0..V3, each in thousandths of its axis.
using VFCurve = std::array<int32_t, 8>;

// Where the graph draws, in client pixels.
struct VFLayout {
    platform::ui::Rect plot;                    // the client area less 8 pixels on every side
    std::array<platform::ui::Point, 4> points;  // P0..P3
    std::array<platform::ui::Point, 4> labels;  // top-left corners of "F0,V0".."F3,V3"
};
// The layout for a client area, with the sizes of the four labels' texts.
VFLayout LayoutVFGraph(platform::ui::Size client, const VFCurve& curve,
                       const std::function<platform::ui::Size(const std::string&)>& textSize);

// The graph window: white, two axes with arrows, the curve from P3 to P0 and on to the right edge.
class CVFGraph : public wxWindow {
  public:
    CVFGraph() = default;
    bool Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    // New points: the graph is drawn again when they differ (true then).
    bool SetCurve(const VFCurve& curve);
    const VFCurve& Curve() const { return curve_; }
    // Draws the graph for a client area of `client` (anti-aliased where the DC allows).
    void Paint(platform::ui::DrawContext& dc, platform::ui::Size client) const;

  private:
    void OnPaint(wxPaintEvent& event);
    VFCurve curve_{};
};

class CPP_XulVF : public CXulGridPage {
  public:
    static constexpr const char* kCurveVariables[8] = {"UnderFreqF0", "UnderFreqF1", "UnderFreqF2",
                                                       "UnderFreqF3", "UnderFreqV0", "UnderFreqV1",
                                                       "UnderFreqV2", "UnderFreqV3"};

    explicit CPP_XulVF(CXulSetupOwner& owner);
    ~CPP_XulVF() override;

    CVFGraph* Graph() const { return graph_; }
    const std::string& StateVariable() const { return stateName_; }
    // The grid's rows, then (when none failed) the acknowledgement of the curve: 0 into the state.
    void Write() override;

  protected:
    bool OnInitDialog() override;
    void RefreshValues() override;
    std::vector<CellRead> LeadingCells() override;

  private:
    CVFGraph* graph_ = nullptr;
    VFCurve curve_{};
    // A write changed the curve: the next refresh compares the graph even where no text changed
    // (the rows show what was typed, which is what the drive now holds).
    bool graphStale_ = false;
    std::string stateName_;
    std::map<int32_t, std::string> states_;
    uint32_t stateSize_ = 4;
    bool stateSigned_ = false;
    drive::CParamDw stateCell_;
};

}  // namespace regulator
