#pragma once
// The regulator setup window: the eight regulator pages under one tab control, a row of buttons,
// and the edit state the pages share. While a page holds edits the other tabs and the window's
// buttons wait and Write and Cancel show; Enter and Esc then drop the edit (as Cancel does)
// instead of closing the window. When it closes it tells the main page whether parameters were
// written, so that the main page can offer to save them in permanent memory.

#include <memory>

#include "controls/DlgItemResizer.h"
#include "foundation/MessageIds.h"
#include "platform/ui/ControlHost.h"
#include "regulator/XulPage.h"

namespace regulator {

class QdTabCtrl;

enum : int {
    IDC_XUL_TAB = 2180,
    IDC_XUL_SAVE_ALL = 2181,
    IDC_XUL_HELP = 2182,
    IDC_XUL_WRITE = 2183,
    IDC_XUL_CANCEL = 2184,
    IDC_XUL_CLOSE = 2185,
};

class CDlgXulSetup : public platform::ui::Dialog, public CXulSetupOwner {
  public:
    explicit CDlgXulSetup(drive::CQd& qd);
    ~CDlgXulSetup() override;

    // Modeless over `parent`: built hidden, then shown.
    bool CreateWindow(wxWindow* parent);

    QdTabCtrl* Tab() const { return tab_; }
    bool ParametersWritten() const { return parametersWritten_; }

    // ---- what the pages ask ----
    drive::CQd& Drive() override { return qd_; }
    void BeginEdit(bool showWrite) override;
    void EndEdit() override;
    void SetParametersWritten() override { parametersWritten_ = true; }
    wxWindow* Window() override { return Wx(); }

    // ---- the buttons ----
    void OnWrite();
    void OnCancelEdit();
    void OnSaveAllParameters();
    void OnClose();
    // The user's access level may have changed: the access rules of "Xul" and "Alternator" again.
    intptr_t OnAccessChanged();

  protected:
    bool OnInitDialog() override;
    // Enter and Esc: they drop a page's edit, else they close the window.
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;

  private:
    void OnSized();
    bool PageEditing();

    drive::CQd& qd_;
    QdTabCtrl* tab_ = nullptr;  // a child window: the window's children go with it
    controls::CDlgItemResizer resizer_;
    bool parametersWritten_ = false;
};

// The one regulator setup window of the program: opened by Xul -> Xul setup..., shown again while
// it lives.
class XulSetupWindow {
  public:
    explicit XulSetupWindow(drive::CQd& qd) : qd_(qd) {}
    ~XulSetupWindow();

    void Open(wxWindow* parent);
    bool IsOpen() const;
    bool IsVisible() const;
    void Close();
    // Posts the access change (WM_USER+11) to the window when it is open.
    void AccessChanged();
    CDlgXulSetup* Window() const { return window_.get(); }

  private:
    drive::CQd& qd_;
    std::unique_ptr<CDlgXulSetup> window_;
};

}  // namespace regulator
