#include "config/IoTabBase.h"

#include <wx/event.h>
#include <wx/panel.h>
#include <wx/window.h>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"

namespace config {

namespace {

// A show notice that came while a drive call held the window thread is looked at again.
constexpr unsigned kVisibilityTimer = 1236;
constexpr unsigned kVisibilityRetryMs = 50;

}  // namespace

CIoTabBase::CIoTabBase(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                       std::vector<drive::ui::Binding> rows, int widthDlu, int heightDlu, drive::CQd& qd,
                       CIoSheetHost& host)
    : DrivePanel(std::move(caption), std::move(controls), std::move(rows), qd,
                 drive::ui::Cycles{kRefreshMs, {997}}),
      host_(host),
      widthDlu_(widthDlu),
      heightDlu_(heightDlu) {
    OnEditState([this](bool editing) { host_.LockSheet(editing); });
}

CIoTabBase::~CIoTabBase() {
    *alive_ = false;
}

bool CIoTabBase::CreateIn(wxWindow* parent) {
    if (parent == nullptr || !Create(parent, platform::ui::DluRect{0, 0, widthDlu_, heightDlu_}))
        return false;
    // Its page shows and hides it; what the user sees is told by the toolkit (below).
    Wx()->Show();
    WatchVisibility();
    // Made while its page shows: it shows from the start.
    Wx()->CallAfter([this] { CheckVisibility(); });
    return true;
}

void CIoTabBase::WatchVisibility() {
    // The toolkit tells only the window whose own state changed: the dialog's tab, the page and the
    // sheet above it each show and hide on their own.
    for (wxWindow* w = Wx(); w != nullptr; w = w->GetParent()) {
        w->Bind(wxEVT_SHOW, [alive = alive_, this](wxShowEvent& event) {
            event.Skip();
            if (*alive && IsAlive()) Wx()->CallAfter([this] { CheckVisibility(); });
        });
        if (w->IsTopLevel()) {
            // The window that comes to the front gives the focus to its first control: dropped, so
            // that the next refresh rewrites every control (it never writes the one with the focus).
            w->Bind(wxEVT_ACTIVATE, [alive = alive_, this](wxActivateEvent& event) {
                event.Skip();
                if (*alive && IsAlive() && event.GetActive()) Wx()->CallAfter([this] { DropFocus(); });
            });
            break;
        }
    }
}

void CIoTabBase::DropFocus() {
    if (!IsAlive() || !Wx()->IsShownOnScreen()) return;
    const wxWindow* focus = wxWindow::FindFocus();
    if (focus == nullptr || focus == Wx() || !Wx()->IsDescendant(const_cast<wxWindow*>(focus))) return;
    static_cast<wxPanel*>(Wx())->SetFocusIgnoringChildren();
    // What the focus kept from the last refresh shows now.
    if (visible_ && !drive::ui::DriveCallRunning()) Refresh();
}

void CIoTabBase::CheckVisibility() {
    if (!IsAlive()) return;
    // Wire work waits for the one under way.
    if (drive::ui::DriveCallRunning()) {
        SetTimer(kVisibilityTimer, kVisibilityRetryMs);
        return;
    }
    KillTimer(kVisibilityTimer);
    const bool visible = Wx()->IsShownOnScreen();
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) DropFocus();
    OnShowChanged(visible);
}

void CIoTabBase::OnTimer(unsigned id) {
    if (id == kVisibilityTimer) CheckVisibility();
    // A refresh never waits behind a drive call: it skips its turn.
    if (id == DriveBindings::kRefreshTimer && drive::ui::DriveCallRunning()) return;
    DrivePanel::OnTimer(id);
}

void CIoTabBase::SheetGoing() {
    if (!IsAlive()) return;
    KillTimer(kVisibilityTimer);
    if (!visible_) return;
    visible_ = false;
    OnShowChanged(false);
}

void CIoTabBase::OnDestroy() {
    *alive_ = false;
    KillTimer(kVisibilityTimer);
    DrivePanel::OnDestroy();
}

void CIoTabBase::TellSkipped(const std::vector<std::string>& fields, const std::string& caption) {
    if (fields.empty()) return;
    std::string note = "Not written (no value to write):";
    for (const std::string& field : fields) note += "\n" + field;
    platform::Prompts().MessageBox(note, caption, platform::MB_OK | platform::MB_ICONINFORMATION);
}

}  // namespace config
