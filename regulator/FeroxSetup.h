#pragma once
// The supply unit's setup sheet: its user parameters, brake circuit, diagnostic and reserved
// parameters as four pages, and a row of buttons of its own. While a page holds edits the other
// tabs wait, Write and Cancel show and Close waits; Write and Cancel act on the visible page. The
// supply unit takes parameter writes only while it is unlocked: every write of the pages is framed
// by the unlock key and the lock, and a lock that fails is told (the unit would stay unlocked).

#include <cstdint>
#include <memory>
#include <string>

#include "drive/ui/DriveSheet.h"
#include "regulator/FeroxPages.h"

namespace drive {
class CQd;
}  // namespace drive

namespace regulator {

// The sheet's own buttons.
enum : int {
    IDC_FEROX_CANCEL = 2240,
    IDC_FEROX_WRITE = 2241,
    IDC_FEROX_SAVE_ALL = 2242,
    IDC_FEROX_SHOW_ERRORS = 2243,
    IDC_FEROX_HELP = 2244,
};

class CPS_FeroxSetup : public drive::ui::DriveSheet {
  public:
    // The pages in tab order.
    enum PageIndex : int { kParameters = 0, kBrake = 1, kDiagnostic = 2, kAdvanced = 3 };

    explicit CPS_FeroxSetup(drive::CQd& qd);
    ~CPS_FeroxSetup() override;

    drive::CQd& Drive() { return qd_; }
    CPP_FeroxParamsUser& Parameters() { return user_; }
    CPP_FeroxBrake& Brake() { return brake_; }
    CPP_FeroxDiagnostic& Diagnostic() { return diagnostic_; }
    CPP_FeroxParamsVkr& Advanced() { return advanced_; }

    // Modeless over the parent (the main page).
    bool CreateSheet(wxWindow* parent);
    std::string TitleText() const;

    // ---- what the pages ask ----
    // A page started holding edits: only its tab stays usable, Write and Cancel show, Close, Show
    // errors and Help hide.
    void BeginPageEdit();
    // The edit was written or dropped: the browsing state again.
    void EndPageEdit();
    // Parameters went into the drive: closing the sheet offers to save them.
    void SetParametersWritten() { parametersWritten_ = true; }
    bool ParametersWritten() const { return parametersWritten_; }

    // ---- the buttons ----
    void OnWrite();
    void OnCancelEdit();
    void OnSaveAll();
    void OnShowErrors();
    void OnHelp() override;
    // The help topic of the visible page ("" with none).
    std::string HelpTopic() const;

  protected:
    void OnButton(int id) override;
    void OnDestroy() override;
    // The close box and Escape wait while a page holds edits, as Close does.
    bool OnCloseRequest() override;

  private:
    // The page the user sees (-1 none).
    int VisiblePage() const;

    drive::CQd& qd_;
    CPP_FeroxParamsUser user_;
    CPP_FeroxBrake brake_;
    CPP_FeroxDiagnostic diagnostic_;
    CPP_FeroxParamsVkr advanced_;
    bool parametersWritten_ = false;
};

// The one supply setup sheet of the program: opened by Supply -> Supply setup..., shown again
// while it lives.
class FeroxSetupWindow {
  public:
    explicit FeroxSetupWindow(drive::CQd& qd) : qd_(qd) {}
    ~FeroxSetupWindow();

    void Open(wxWindow* parent);
    bool IsOpen() const;
    bool IsVisible() const;
    void Close();
    void Help();
    CPS_FeroxSetup* Sheet() const { return sheet_.get(); }

  private:
    drive::CQd& qd_;
    std::unique_ptr<CPS_FeroxSetup> sheet_;
};

}  // namespace regulator
