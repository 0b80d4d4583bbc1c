#pragma once
#include <string>

#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "scope/Scale.h"
#include "scope/ScopeModel.h"

// A side pane as the graph sees it: a step table and a window that counts its refreshes.
class FakePane : public scope::IScopePane {
  public:
    explicit FakePane(std::initializer_list<double> steps = {}) {
        for (double s : steps) table.Insert(s, scope::CScale::FormatStep(s, ""));
    }
    platform::WindowHandle PaneHandle() const override { return sink.Handle(); }
    const scope::CScale* ScaleTable() const override { return &table; }
    void SetPaneMode(int m) override { mode = m; }
    void SetPaneCaption(const std::string& text) override { caption = text; }
    // Refreshes posted since the last call.
    size_t Refreshes() {
        platform::PumpMessages();
        size_t n = 0;
        for (const platform::Message& m : sink.Messages())
            if (m.msg == foundation::kScopePaneRefreshMessage) ++n;
        sink.Clear();
        return n;
    }

    platform::RecordingSink sink;
    scope::CScale table;
    int mode = -1;
    std::string caption;
};
