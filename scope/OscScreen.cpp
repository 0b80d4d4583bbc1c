#include "scope/OscScreen.h"

#include <wx/dialog.h>

#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"

namespace scope {

std::string DriveStatusText(drive::CQd& qd) {
    std::string title = qd.Host().FrameTitle();
    const std::string prefix = std::string(foundation::kProgramName) + " - ";
    if (title.rfind(prefix, 0) == 0) title.erase(0, prefix.size());
    if (title.empty()) title = qd.IsConnected() ? "Connected" : "NO DRIVE CONNECTED";
    return title;
}

CdlgOsc::CdlgOsc(drive::CQd& qd)
    : Dialog(
          platform::ui::DialogSpec{"Oscilloscope Screen", platform::ui::DluRect{0, 0, 470, 240}, {}, true}),
      qd_(qd) {}

CdlgOsc::~CdlgOsc() {
    if (IsAlive()) DestroyWindow();
}

bool CdlgOsc::OnInitDialog() {
    scope_ = new CScopeCtrl();
    if (!scope_->Create(Wx(), kScopeId, {0, 0, 700, 350})) return false;
    scope_->nx = 10;
    scope_->ny = 8;
    scope_->caption.clear();
    scope_->xLabel.clear();
    scope_->yLabel.clear();
    for (const char* name : {"Trigger", "X1", "X2", "Y1", "Y2"}) {
        const int index = scope_->AddCursor();
        scope_->SelectCursor(index);
        scope_->SetCurrentCursorName(name);
        ScopeCursor& c = scope_->Cursors()[static_cast<size_t>(index)];
        c.visible = false;
        c.color = 0xB4B4B4;
        c.style = (index == kX1 || index == kX2) ? 2 : 1;
    }
    // The graph starts with its trace 0: the channel traces are 0..3.
    while (scope_->Elements().size() < 4) scope_->AddElement();
    scope_->SelectElement(nullptr);
    Wx()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitScope();
    });
    OnMessageId(foundation::kOscScreenFitMessage, [this](uintptr_t, intptr_t) {
        FitScope();
        return 1;
    });
    Post(foundation::kOscScreenFitMessage);
    return true;
}

void CdlgOsc::FitScope() {
    if (!IsAlive() || scope_ == nullptr) return;
    const wxSize client = Wx()->GetClientSize();
    scope_->SetSize(0, 0, client.x, client.y);
}

void CdlgOsc::FirstShow() {
    reloadSettings_ = false;
    const std::string& look = qd_.Settings().OscLayout;
    if (!look.empty() && scope_->LoadSettings(look) == 0) return;
    int n = 0;
    for (CGraphElement& e : scope_->Elements()) {
        if (n < 4) {
            e.lineColor = kDefaultColours[n];
            e.pointColor = kDefaultColours[n];
            // Each channel is read off its own scale, named with its unit, in its colour.
            e.showScale = true;
            e.identify = true;
            if (IScopePane* pane = e.LivePane())
                platform::PostMessage(pane->PaneHandle(), foundation::kScopePaneSwatchMessage, 0, 0);
        }
        ++n;
    }
    // The common Y axis has no unit of its own (each channel brings its scale); X is the time.
    scope_->formatAxisLeft.clear();
    scope_->xLabel = "Time [s]";
    scope_->xName = "Time";
    // A first show without a saved look: a grid of 10 by 10.
    scope_->nx = 10;
    scope_->ny = 10;
    scope_->gridShow = false;
    scope_->xPos = -1;
    scope_->yPos = -1;
    scope_->Redraw();
}

void CdlgOsc::ShowWindow(bool show) {
    if (!IsAlive()) return;
    if (show) {
        if (reloadSettings_) FirstShow();
        static_cast<wxDialog*>(Wx())->SetTitle(
            wxString::FromUTF8("Oscilloscope screen - " + DriveStatusText(qd_)));
        Wx()->Show();
        Post(foundation::kOscScreenFitMessage);
    } else {
        Wx()->Hide();
    }
}

void CdlgOsc::OnCancel() {
    // The close box hides the screen; the sheet keeps it.
    if (IsAlive()) Wx()->Hide();
}

void CdlgOsc::ClearTraces() {
    if (scope_ == nullptr) return;
    for (int id = 0; id < 4; ++id) scope_->ClearElement(id);
    std::vector<int> clones;
    for (const CGraphElement& e : scope_->Elements())
        if (e.id >= 4) clones.push_back(e.id);
    for (int id : clones) scope_->DeleteElement(id);
    scope_->Redraw();
}

void CdlgOsc::SaveLook() {
    if (scope_ != nullptr) qd_.Settings().OscLayout = scope_->SaveSettings();
}

void CdlgOsc::OnDestroy() {
    // The look was saved when the sheet closed; the graph may be going already.
    reloadSettings_ = true;
    scope_ = nullptr;
    Dialog::OnDestroy();
}

}  // namespace scope
