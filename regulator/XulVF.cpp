/*
 * Draws a four-point curve of voltage over frequency beside the grid of its values and writes
 * edited values to the drive. Each refresh copies the valid curve rows of the grid into curve_ and
 * passes them to the graph window, which repaints only for a changed curve. LayoutVFGraph turns
 * the thousandths into pixels without needing a window, and Paint draws from that layout. A write
 * sends the grid's rows as one batch and, if none failed, sets the state variable to 0 so that the
 * regulator takes the curve. That state is read along with the grid's rows and shown as text.
 */
#include "regulator/XulVF.h"

#include <algorithm>
#include <cstdio>

#include <wx/dcbuffer.h>

#include "drive/ErrorReport.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "foundation/XmlNode.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
namespace st = platform::ui::style;

namespace {

constexpr DluRect kFrame{4, 4, 195, 98};
constexpr DluRect kGrid{4, 105, 291, 113};
// The page is laid out for the grid's own size; the grid then stretches with the page as the tab
// control sizes it.
constexpr DluRect kVFPageSize{0, 0, 299, 222};
constexpr platform::COLORREF kBlack = 0x000000;
constexpr platform::COLORREF kWhite = 0xFFFFFF;
// A COLORREF holds its bytes as 0x00BBGGRR, so the high byte here is blue, not red.
constexpr platform::COLORREF kBlue = 0xFF0000;
const char* const kLabels[4] = {"F0,V0", "F1,V1", "F2,V2", "F3,V3"};

// The product is formed in 64 bits, so a large cell value can't overflow it. With origin 8, 500
// thousandths and length 184 the result is 8 + 92 = 100.
int Along(int origin, int32_t thousandths, int length) {
    // Integer arithmetic, the quotient truncated toward zero.
    return origin + static_cast<int>(static_cast<int64_t>(thousandths) * length / 1000);
}

platform::ui::FontSpec GraphFont() {
    // "Arial", 10 pixels.
    return {"Arial", 7.5};
}

}  // namespace

// Works on plain numbers, with the text measuring passed in, so it needs no window. Points outside
// 0 to 1000 thousandths are not clamped and land outside the plot.
VFLayout LayoutVFGraph(Size client, const VFCurve& curve,
                       const std::function<Size(const std::string&)>& textSize) {
    VFLayout layout;
    layout.plot = Rect{8, 8, client.cx - 8, client.cy - 8};
    const int w = layout.plot.Width();
    const int h = layout.plot.Height();
    for (size_t i = 0; i < 4; ++i) {
        const int x = Along(layout.plot.left, curve[i], w);
        // Pixels grow downward, so the voltage is taken off the bottom edge. With top 8, height
        // 100 and 750 thousandths, y is 8 + 100 - 75 = 33.
        const int y = layout.plot.top + h - static_cast<int>(static_cast<int64_t>(curve[4 + i]) * h / 1000);
        layout.points[i] = {x, y};
        layout.labels[i] = {x - 4, y + 4};
    }
    const Size f3 = textSize(kLabels[3]);
    // A low P3 would push its label below the window. In a client 116 high, a label at y 112 with
    // text 10 high ends at 122, so it moves up 6 to end on the edge. The 4 pixels to the right
    // undo the left offset, so the text starts at the point's own x.
    if (layout.labels[3].y + f3.cy > client.cy) {
        layout.labels[3].y -= layout.labels[3].y + f3.cy - client.cy;
        layout.labels[3].x += 4;
    }
    const Size f0 = textSize(kLabels[0]);
    // P0 at full frequency lies at the right edge of the plot, so its label is pulled left until
    // it ends on the client edge. At x 188 with a text 30 wide in a client of 200, it moves 18 to
    // 170.
    if (layout.labels[0].x + f0.cx > client.cx) layout.labels[0].x -= layout.labels[0].x + f0.cx - client.cx;
    return layout;
}

// ---------------------------------------------------------------- CVFGraph

bool CVFGraph::Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size) {
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_NONE)) return false;
    // wxAutoBufferedPaintDC in OnPaint requires this style. The system then erases no background,
    // and Paint has to fill the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &CVFGraph::OnPaint, this);
    return true;
}

bool CVFGraph::SetCurve(const VFCurve& curve) {
    if (curve == curve_) return false;
    curve_ = curve;
    // Only invalidates the window; the drawing comes with the next paint event. No erase is asked
    // for, because Paint starts by filling the background.
    Refresh(false);
    return true;
}

void CVFGraph::Paint(platform::ui::DrawContext& dc, Size client) const {
    dc.FillSolidRect(Rect{0, 0, client.cx, client.cy}, kWhite);
    // Set before the layout is made, because TextExtent measures with the font selected in the DC.
    dc.SetFont(GraphFont());
    dc.SetBkTransparent(true);
    const VFLayout layout =
        LayoutVFGraph(client, curve_, [&](const std::string& text) { return dc.TextExtent(text); });
    const Rect& p = layout.plot;
    dc.SetBrush(kBlack);
    dc.SetPen(kBlack, 1);
    dc.SetTextColor(kBlack);
    // The frequency axis and its arrow.
    dc.Line(0, p.bottom, p.right - 14, p.bottom);
    // The axis line ends where this head begins, 14 pixels before the plot's right edge, and the
    // tip at 7 pixels leaves room for "Hz".
    dc.Polygon({{p.right - 14, p.bottom - 3}, {p.right - 7, p.bottom}, {p.right - 14, p.bottom + 3}});
    dc.TextOut(p.right - 7, client.cy - 12, "Hz");
    // The voltage axis and its arrow.
    dc.Line(p.left, p.bottom + 8, p.left, p.top + 7);
    dc.Polygon({{p.left - 3, p.top + 7}, {p.left, p.top}, {p.left + 3, p.top + 7}});
    dc.TextOut(0, 0, "V");
    // The curve from P3 up to P0, a dot on every point, then flat to the right edge.
    dc.SetPen(kBlack, 2);
    // A circle 6 pixels across, centred on the point.
    auto dot = [&](const Point& at) { dc.Ellipse(Rect{at.x - 3, at.y - 3, at.x + 3, at.y + 3}); };
    dot(layout.points[3]);
    for (int i = 2; i >= 0; --i) {
        dc.Line(layout.points[i + 1].x, layout.points[i + 1].y, layout.points[i].x, layout.points[i].y);
        dot(layout.points[i]);
    }
    // Above F0 the voltage no longer changes, so the line keeps P0's height.
    dc.Line(layout.points[0].x, layout.points[0].y, p.right, layout.points[0].y);
    dc.SetTextColor(kBlue);
    for (int i = 3; i >= 0; --i) dc.TextOut(layout.labels[i].x, layout.labels[i].y, kLabels[i]);
}

void CVFGraph::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC paint(this);
    platform::ui::SmoothDrawing smooth(paint);
    const wxSize size = GetClientSize();
    Paint(smooth.Dc(), Size{size.x, size.y});
}

// ---------------------------------------------------------------- CPP_XulVF

CPP_XulVF::CPP_XulVF(CXulSetupOwner& owner)
    : CXulGridPage(
          "V/F",
          {{IDC_XUL_VF_FRAME, ControlKind::Static, "", st::Hidden, kFrame},
           {IDC_XUL_VF_STATUS_LABEL, ControlKind::Static, "Status:", 0, DluRect{206, 6, 60, 8}},
           {IDC_XUL_VF_STATUS, ControlKind::Edit, "", st::Border | st::ReadOnly, DluRect{206, 16, 89, 12}},
           {IDC_XUL_VF_GRID, ControlKind::Custom, "", st::Border, kGrid}},
          kVFPageSize, owner, [] {
              CXulGridPage::Options options;
              options.node = "Extra\\VF";
              options.gridId = IDC_XUL_VF_GRID;
              return options;
          }()) {}

// LeadingCells hands out a pointer to stateCell_, and this class's members are destroyed before
// the base destructor runs. The refresh therefore has to stop here.
CPP_XulVF::~CPP_XulVF() {
    StopRefresh();
}

bool CPP_XulVF::OnInitDialog() {
    if (!CXulGridPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    states_.clear();
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* enums = data->FindNode("Extra\\Enums\\VFStates")) {
            // The description names the state variable itself; without the attribute stateName_
            // stays as it was, and an empty name means there is no state to read or acknowledge.
            if (enums->FindAttribute("name") != nullptr) stateName_ = enums->GetAttribute("name");
            for (const foundation::CXmlNode* el : enums->Children())
                if (el->Name() == "El") states_[el->GetAttributeInt("Value", 0)] = el->GetAttribute("Text");
        }
    uint8_t isSigned = 0;
    uint32_t size = 0;
    // Marking the cell nonexistent is what switches the state off elsewhere: LeadingCells then
    // requests nothing and Write skips the acknowledgement.
    if (stateName_.empty() || qd.GetCellInfo(stateName_, &isSigned, &size, nullptr) != 0)
        stateCell_.Set(0, drive::kCellNonexistent);
    stateSize_ = size;
    stateSigned_ = isSigned != 0;
    Grid().FitColumns();
    // The hidden frame only marks a place in the page's layout, and the graph takes over its
    // position and size.
    if (wxWindow* frame = Item(IDC_XUL_VF_FRAME)) {
        graph_ = new CVFGraph();
        if (graph_->Create(Wx(), IDC_XUL_VF_GRAPH, frame->GetPosition(), frame->GetSize()))
            AdoptItem(IDC_XUL_VF_GRAPH, graph_);
    }
    return true;
}

std::vector<CellRead> CPP_XulVF::LeadingCells() {
    if (stateCell_.Status() == drive::kCellNonexistent) return {};
    return {{stateName_, &stateCell_, stateSize_, stateSigned_}};
}

void CPP_XulVF::RefreshValues() {
    const bool changed = Grid().ShowValues();
    for (size_t i = 0; i < Grid().RowCount(); ++i) {
        const ParamRow& row = Grid().Row(i);
        const engine::CCellHolder::Reading reading = row.cell.Read();
        // A row without a valid reading keeps its last value in curve_, so one failed read doesn't
        // distort the graph.
        if (reading.status != drive::kCellValid) continue;
        for (size_t k = 0; k < curve_.size(); ++k)
            if (row.name == kCurveVariables[k])
                curve_[k] = static_cast<int32_t>(ItemValue(reading.value, row.size, row.isSigned));
    }
    // SetCurve compares again, so a change in some other row of the grid causes no repaint.
    if ((changed || graphStale_) && graph_ != nullptr) graph_->SetCurve(curve_);
    graphStale_ = false;
    const engine::CCellHolder::Reading state = stateCell_.Read();
    // Without a valid reading the status field keeps its last text.
    if (state.status != drive::kCellValid) return;
    const auto value = static_cast<int32_t>(ItemValue(state.value, stateSize_, stateSigned_));
    // A state missing from the description's list is shown as its number.
    const auto text = states_.find(value);
    drive::ui::RefreshText(*this, IDC_XUL_VF_STATUS,
                           text != states_.end() ? text->second : std::to_string(value));
}

void CPP_XulVF::Write() {
    const CParamGrid::WritePlan plan = Grid().PlanWrite([](const ParamRow& row) { return row.writable; });
    if (plan.refused) {
        Tell(plan.message, true);
        return;
    }
    std::vector<BatchWrite> batch = plan.Batch();
    RunWriteBatch(Drive(), Owner().Window(), batch);
    // The batch now carries the outcome of each write, so this must follow RunWriteBatch.
    CParamGrid::TakeWritten(plan, batch);
    graphStale_ = true;
    Owner().SetParametersWritten();
    const int failed = ReportFailedWrites(Drive(), batch, Caption());
    if (!plan.skippedNote.empty()) Tell(plan.skippedNote, false);
    // Stays 0 when a row or the acknowledgement failed; FinishEdit gets kHoldOffTicks only after
    // full success.
    int holdOff = 0;
    if (failed == 0 && !stateName_.empty() && stateCell_.Status() != drive::kCellNonexistent) {
        // The regulator takes the new curve when its state is set to 0.
        drive::CQd& qd = Drive();
        const int rc =
            drive::ui::DriveCall(qd, Owner().Window()).Run([&] { return qd.WriteCell(stateName_, 0); });
        if (rc != 0)
            drive::ui::ReportDriveError(qd, "Invalid data", drive::kSeverityWarning);
        else
            holdOff = kHoldOffTicks;
    } else if (failed == 0) {
        // Without a state variable there is nothing to acknowledge, and the written rows alone
        // count as success.
        holdOff = kHoldOffTicks;
    }
    // A refused write keeps the edit with the rows as typed.
    if (failed != 0 && Editing()) return;
    FinishEdit(holdOff);
}

}  // namespace regulator
