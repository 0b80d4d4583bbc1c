#pragma once
// The oscilloscope screen: a window of the sheet that holds the scope graph of the captures.

#include <string>

#include "platform/ui/ControlHost.h"
#include "scope/ScopeCtrl.h"

namespace drive {
class CQd;
}  // namespace drive

namespace scope {

// The sheet's caption part after the program name: the drive's state as the main window shows it.
std::string DriveStatusText(drive::CQd& qd);

class CdlgOsc : public platform::ui::Dialog {
  public:
    static constexpr int kScopeId = 1243;
    // The scope's five cursors, in the order the cursors and trigger dialogs count them.
    enum CursorIndex : int { kTriggerCursor = 0, kX1 = 1, kX2 = 2, kY1 = 3, kY2 = 4 };
    // The channel traces' colours of a first show without saved settings.
    static constexpr COLORREF kDefaultColours[4] = {0x0000FF, 0x00FF00, 0xEBBE23, 0x00FFFF};

    explicit CdlgOsc(drive::CQd& qd);
    ~CdlgOsc() override;

    CScopeCtrl& Scope() { return *scope_; }
    bool HasScope() const { return scope_ != nullptr; }
    // Shows the window (the first show applies the saved look, or the defaults).
    void ShowWindow(bool show);
    // Empties the four channel traces and deletes every further one (the clones).
    void ClearTraces();
    // Stores the look into the drive object's settings (before the window goes).
    void SaveLook();
    // The graph fills the client area.
    void FitScope();

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnDestroy() override;

  private:
    void FirstShow();

    drive::CQd& qd_;
    CScopeCtrl* scope_ = nullptr;
    bool reloadSettings_ = true;
};

}  // namespace scope
