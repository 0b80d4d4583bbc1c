// Redraw of the scope graph with four traces at 1280 x 720 and 1920 x 1080 pixels: the whole
// frame (paint list built, drawn off-screen and copied) next to the same points, already in
// pixels, drawn as plain polylines with wxDC::DrawLines in the same run, and their ratio. The
// goal for the graph is under 16 ms a frame (60 frames a second). A loaded file of 4 x 1,000,000
// points shows that the frame time stays bounded however many points a trace holds.
// Needs a display (run under xvfb-run). Usage: bench_scope_graph [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/graphics.h>

#include "platform/ui/DrawContext.h"
#include "platform/ui/Gui.h"
#include "scope/ScopeCtrl.h"

namespace {

struct Timing {
    std::vector<double> ms;
    double Min() const { return *std::min_element(ms.begin(), ms.end()); }
    double Median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

Timing Time(int frames, const std::function<void()>& frame) {
    frame();  // warm up: buffers, fonts
    Timing timing;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        timing.ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return timing;
}

double Signal(int trace, double t, int i) {
    switch (trace) {
        case 0:
            return 3 * std::sin(2 * M_PI * 5 * t);
        case 1:
            return std::fmod(t * 7, 1.0) * 4 - 2;
        case 2:
            return (std::sin(2 * M_PI * 3 * t) > 0 ? 1.5 : -1.5) + 0.05 * std::sin(i * 0.7);
        default:
            return 2 * std::exp(-t) * std::cos(2 * M_PI * 11 * t);
    }
}

void RunCase(int points, int width, int height, int frames, bool plainToo) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->SetClientSize(width + 4, height + 4);
    auto* scope = new scope::CScopeCtrl();
    scope->Create(frame, 1243, {0, 0, width, height});
    scope->SetSize(width, height);
    while (scope->Elements().size() < 4) scope->AddElement();
    int trace = 0;
    for (const scope::CGraphElement& e : scope->Elements()) {
        for (int i = 0; i < points; ++i) {
            const double t = static_cast<double>(i) / points;
            scope->AddPoint(e.id, t, Signal(trace, t, i));
        }
        ++trace;
    }
    for (int c = 0; c < 5; ++c) scope->AddCursor();
    scope->SetRange(4, 0, 1, -4);
    scope->AutoScale(1);
    const wxSize client = scope->GetClientSize();

    platform::ui::MemoryCanvas target(client.x, client.y);
    const Timing ours = Time(frames, [&] { scope->PaintTo(target.Dc()); });

    std::printf("%d traces x %d points at %d x %d:\n", 4, points, client.x, client.y);
    std::printf("  scope graph redraw (whole frame)  min %8.2f ms  median %8.2f ms  (goal < 16 ms)\n",
                ours.Min(), ours.Median());
    if (plainToo) {
        std::vector<std::vector<wxPoint>> pixels;
        for (const scope::CGraphElement& e : scope->Elements()) {
            std::vector<wxPoint>& line = pixels.emplace_back();
            line.reserve(e.points.Size());
            e.points.ForEach([&](const scope::ScopePoint& p) {
                line.emplace_back(scope->PixelX(p.x), scope->PixelY(scope->DrawnY(e, p.y)));
            });
        }
        wxBitmap bitmap(client.x, client.y, 24);
        wxMemoryDC dc(bitmap);
        if (dc.GetGraphicsContext() != nullptr) dc.GetGraphicsContext()->SetAntialiasMode(wxANTIALIAS_NONE);
        const wxColour colours[4] = {*wxRED, *wxGREEN, *wxBLUE, *wxBLACK};
        const Timing plain = Time(frames, [&] {
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            for (size_t s = 0; s < pixels.size(); ++s) {
                dc.SetPen(wxPen(colours[s % 4], 1));
                dc.DrawLines(static_cast<int>(pixels[s].size()), pixels[s].data());
            }
        });
        dc.SelectObject(wxNullBitmap);
        std::printf("  wxDC::DrawLines, every point      min %8.2f ms  median %8.2f ms  (lines only)\n",
                    plain.Min(), plain.Median());
        std::printf("  ratio graph / polylines (median)  %.2f\n", ours.Median() / plain.Median());
    }
    frame->Destroy();
    platform::ui::ProcessPending();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!platform::ui::StartGui()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    RunCase(10000, 1280, 720, frames, true);
    RunCase(10000, 1920, 1080, frames, true);
    RunCase(1000000, 1280, 720, std::max(3, frames / 4), false);
    platform::ui::StopGui();
    return 0;
}
