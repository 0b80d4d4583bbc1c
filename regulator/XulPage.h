#pragma once
// A page of the regulator setup window: a panel of the window kit, shown and hidden by the
// window's tab control. Its table holds the cells the page shows (the grid's rows and the page's
// own): the kit reads them at the first show and keeps them fresh through its groups while the
// page shows; the page copies them into its controls on the kit's refresh. The first edit of the
// user locks the window on the page (its Write and Cancel show); after a write the next two ticks
// leave the page alone, so that the drive's answer is what shows next.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/DlgItemResizer.h"
#include "drive/ui/DrivePanel.h"
#include "regulator/ParamGrid.h"

class wxShowEvent;
class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace regulator {

// The layout size of every page, in dialog units.
inline constexpr platform::ui::DluRect kXulPageSize{0, 0, 327, 212};

// What a page asks of the window that holds it.
class CXulSetupOwner {
  public:
    virtual ~CXulSetupOwner() = default;
    virtual drive::CQd& Drive() = 0;
    // A page started holding edits: the other tabs and the window's buttons wait; Write shows
    // when `showWrite`, Cancel always.
    virtual void BeginEdit(bool showWrite) = 0;
    // The edit was written or dropped: everything is free again.
    virtual void EndEdit() = 0;
    // Parameters went into the drive: the main page offers to save them when the window closes.
    virtual void SetParametersWritten() = 0;
    // The window of the pages (the parent of messages and busy windows).
    virtual wxWindow* Window() = 0;
};

class CXulPage : public drive::ui::DrivePanel {
  public:
    static constexpr unsigned kRefreshMs = 319;
    static constexpr int32_t kGroupCycleMs = 639;
    // Ticks left alone after a write.
    static constexpr int kHoldOffTicks = 2;

    // `size`: the page's layout size in dialog units (its controls are placed for it).
    CXulPage(std::string caption, std::vector<platform::ui::ControlSpec> controls, platform::ui::DluRect size,
             CXulSetupOwner& owner);
    ~CXulPage() override;

    // The page's window, hidden, as a child of `parent`; its table is its cells (Cells()).
    bool Create(wxWindow* parent);
    // The tab control shows or hides the page: a shown page reads, groups its cells and ticks.
    void Show(bool show);
    bool IsShown() const;

    int HoldOff() const { return holdOff_; }
    // The window's Cancel: the edit is dropped and the next tick shows the drive's values.
    virtual void CancelEdit();
    // The window's Write on this page.
    virtual void Write() {}
    // The access rule, for the pages that have one (the window re-applies it when the user's
    // access level may have changed).
    virtual void ApplyAccess() {}

    // One tick of the refresh timer, as the timer gives it.
    void Tick() { OnRefreshTimer(kRefreshTimer); }
    size_t GroupCount() const { return Groups().size(); }
    // Timer and groups go (off the window thread when asked: the window still shows).
    void StopRefresh(bool offWindowThread = false);

  protected:
    CXulSetupOwner& Owner() { return owner_; }

    // The values of the cells into the controls.
    virtual void RefreshValues() = 0;
    // Whether a write holds the refresh off (a page that only shows refreshes at every tick).
    virtual bool HoldsOff() const { return true; }
    // The cells of the first read and of the cyclic groups, in that order (known once the page's
    // controls exist).
    virtual std::vector<CellRead> Cells() = 0;
    // The page's size changed (its controls are moved already).
    virtual void OnSized() {}

    // The user's first change: the page edits and the window locks on it.
    void StartEdit(bool showWrite);
    // The write is over (or dropped): `holdOff` ticks are left alone.
    void FinishEdit(int holdOff);
    void SetHoldOff(int ticks) { holdOff_ = ticks; }
    // Anchors of the page's controls.
    void Anchor(int id, uint32_t flags);
    // A message of the page (the write rule's refusal and note).
    void Tell(const std::string& text, bool warning);

    void OnValuesShown() override;
    void OnRefresh() override;
    void OnDestroy() override;

  private:
    void OnTopShown(wxShowEvent& event);
    void StopWaitingForTop();

    platform::ui::DluRect size_;
    CXulSetupOwner& owner_;
    controls::CDlgItemResizer resizer_;
    // The page's cells, fed from the table's rows.
    CellFeed feed_;
    bool showWrite_ = true;
    bool shown_ = false;
    int holdOff_ = 0;
    // The top-level window not yet on the screen whose showing the page waits for.
    wxWindow* waitingFor_ = nullptr;
};

// A page of "Extra" rows: the parameter grid fills it, edits are limited to what each item holds,
// and Write sends the editable rows.
class CXulGridPage : public CXulPage {
  public:
    struct Options {
        std::string node;  // the description section below the description's root
        // The grid's control id (its placeholder is one of the page's controls).
        int gridId = 0;
        // The page's writes set the window's written flag.
        bool setsWritten = true;
        // Shows only: no edit, no write, every tick refreshes.
        bool showOnly = false;
    };

    CXulGridPage(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                 platform::ui::DluRect size, CXulSetupOwner& owner, Options options);
    ~CXulGridPage() override;

    CParamGrid& Grid() { return grid_; }
    void Write() override;

  protected:
    bool OnInitDialog() override;
    void RefreshValues() override;
    bool HoldsOff() const override { return !options_.showOnly; }
    std::vector<CellRead> Cells() override;
    void OnSized() override;

    // Cells the page reads and groups before its rows (the V/F state, the control mode).
    virtual std::vector<CellRead> LeadingCells() { return {}; }
    // Writes of the page's own after the rows, in the same exchange.
    virtual std::vector<BatchWrite> ExtraWrites(std::vector<std::string>& skipped) {
        (void)skipped;
        return {};
    }
    // The rows and the page's own writes as one exchange; false when refused or anything failed.
    // The edit ends unless the write rule refused it.
    bool WriteRows();
    const Options& PageOptions() const { return options_; }

  private:
    Options options_;
    CParamGrid grid_;
};

}  // namespace regulator
