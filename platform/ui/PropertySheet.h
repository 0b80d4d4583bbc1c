#pragma once
// Property sheets: pages built from control lists under a tab strip, with OK,
// Cancel, Apply and Help, or a row of buttons of the sheet's own. A page is
// created when first shown; it is asked before it is left (kill-active) and may
// refuse; Apply and OK go to every page that was created, in page order. A
// locked sheet keeps its page: the tabs take no change until it is unlocked.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ControlHost.h"
#include "platform/ui/TabCtrl.h"

class wxPanel;

namespace platform::ui {

class PropertySheet;

class PropertyPage : public ControlHost {
  public:
    PropertyPage(std::string title, std::vector<ControlSpec> controls);

    const std::string& Title() const { return title_; }
    PropertySheet* Sheet() const { return sheet_; }
    bool IsCreated() const { return IsAlive(); }
    // A changed page enables the sheet's Apply button.
    void SetModified(bool modified = true);
    bool IsModified() const { return modified_; }

    // Called as the page becomes the active one; false keeps the old page.
    virtual bool OnSetActive();
    // Called before the page is left or the sheet applies; false refuses.
    virtual bool OnKillActive();
    // Called for every created page on Apply and OK; false stops there.
    virtual bool OnApply();
    virtual void OnOK() {}
    virtual void OnCancel() {}
    virtual void OnReset() { OnCancel(); }
    virtual bool OnQueryCancel() { return true; }
    virtual void OnHelp() {}
    // The sheet is about to destroy the page while its windows still serve events: what the page
    // would otherwise wait for in its destruction (on the window thread) it lets go of now.
    virtual void OnSheetGoing() {}

  private:
    friend class PropertySheet;
    bool CreatePage(PropertySheet* sheet, wxWindow* parent);

    std::string title_;
    PropertySheet* sheet_ = nullptr;
    bool modified_ = false;
    bool firstSetActive_ = true;
};

class PropertySheet : public Window {
  public:
    // Buttons of the sheet; their ids are those of the result codes.
    enum : int { kApplyId = 0x3021, kHelpId = 9 };
    // One button of a row of the sheet's own. The standard ids (IDOK, IDCANCEL,
    // kApplyId, kHelpId) keep their meaning; any other goes to OnButton.
    struct Button {
        int id = 0;
        std::string label;
        bool shown = true;
        bool isDefault = false;
    };
    struct Options {
        bool apply = true;
        bool help = false;
        // Not empty: this row, right-aligned in order, in place of OK, Cancel, Apply and Help.
        std::vector<Button> buttons;
    };

    PropertySheet(std::string caption, Options options);
    explicit PropertySheet(std::string caption) : PropertySheet(std::move(caption), Options{}) {}
    ~PropertySheet() override;

    // Pages are owned by the caller and must outlive the sheet's window.
    void AddPage(PropertyPage* page);
    // Takes the page out (its window goes); the active page before it stays active. False when
    // the sheet does not hold it.
    bool RemovePage(PropertyPage* page);
    // A tab strip of the caller's own kind (before the sheet is created).
    void SetTabCtrl(TabCtrl* tab);
    TabCtrl* GetTabControl() const { return tab_; }

    int DoModal(wxWindow* parent = nullptr);
    bool Create(wxWindow* parent = nullptr);  // modeless

    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    PropertyPage* GetActivePage() const { return GetPage(active_); }
    // As the user's choice of a tab: the active page may refuse.
    bool SetActivePage(int index);

    // The buttons, as the user presses them. OK and Apply return false when a
    // page refused; Cancel when the active page refused to be cancelled.
    bool PressOK();
    bool PressCancel();
    bool PressApply();
    void PressHelp();
    bool IsApplyEnabled() const;

    void PageModified();
    void EndDialog(int result);
    bool IsModal() const;

    // The buttons of the row (of either kind), by id.
    bool ShowButton(int id, bool show);
    bool EnableButton(int id, bool enable);
    bool IsButtonShown(int id) const;
    bool IsButtonEnabled(int id) const;
    // As the user presses it: false when the button is missing, hidden or disabled.
    bool ClickButton(int id);
    // The tabs take no change while locked (a page holds changes not yet written or dropped).
    void LockTabs(bool lock);
    bool TabsLocked() const { return tabsLocked_; }

  protected:
    // A button of the row other than the standard ones.
    virtual void OnButton(int id) { (void)id; }
    // Help (its button, F1): the active page's by default.
    virtual void OnHelp();
    // The close box and Escape: true when the sheet handled it (default: Cancel).
    virtual bool OnCloseRequest() { return false; }
    // The sheet's window goes: its pages' windows go first, each page's OnDestroy now (a page that
    // moves the motor stops it while the program still holds the drive), not once the toolkit
    // deletes the windows later. A derived sheet's OnDestroy calls DestroyPages before its own work.
    void OnDestroy() override;
    void DestroyPages();
    // Each created page's OnSheetGoing, while the sheet's window is not taken down by the toolkit
    // (which runs no loop meanwhile). DestroyPages begins with it.
    void LetPagesGo();

  private:
    bool Build(wxWindow* parent);
    bool Activate(int index);
    bool ApplyAll();
    void LayoutPages();

    std::string caption_;
    Options options_;
    std::vector<PropertyPage*> pages_;
    TabCtrl* tab_ = nullptr;
    wxPanel* pageArea_ = nullptr;
    int active_ = -1;
    int startPage_ = 0;
    bool applyEnabled_ = false;
    bool tabsLocked_ = false;
    // The row's state kept across the window's life (set before the sheet is shown, too).
    std::map<int, bool> shown_, enabled_;
};

}  // namespace platform::ui
