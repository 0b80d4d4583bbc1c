#pragma once
// The drive setup sheet: the pages that fit the connected drive (or the offline parameter file)
// and one edit protocol for all of them. The first change of a page locks the sheet on its tab and
// shows Write and Cancel; both act on the page the user sees. Closing after a write asks (through
// the main page) to save the parameters.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "drive/ui/DriveSheet.h"
#include "foundation/MessageIds.h"
#include "scope/TuningHost.h"
#include "setup/DriveSetupPages.h"
#include "setup/SetupPage.h"

namespace drive {
class CQd;
}  // namespace drive

namespace setup {

// The sheet's own buttons.
enum : int {
    IDC_SETUP_WRITE = 1009,
    IDC_SETUP_CANCEL = 1023,
    IDC_SETUP_SAVE_ALL = 1026,
    IDC_SETUP_SHOW_ERRORS = 1564,
    IDC_SETUP_HELP = 1673,
};

constexpr unsigned kSetupReloadMessage = foundation::kSetupSheetReloadMessage;

// Makes the page of one kind for a sheet (null: the drive has no such page built).
using SetupPageFactory = std::function<std::unique_ptr<CSetupPage>(drive::CQd& qd)>;
using SetupPageFactories = std::map<SetupPage, SetupPageFactory>;

// The pages this program builds.
const SetupPageFactories& BuiltInPages();

class CPS_DriveSetup : public drive::ui::DriveSheet, public scope::CTuningHost {
  public:
    explicit CPS_DriveSetup(drive::CQd& qd);
    // Tests bring pages of their own (and may say what the drive is).
    CPS_DriveSetup(drive::CQd& qd, const SetupPageFactories& factories,
                   std::optional<SetupFacts> facts = std::nullopt);
    ~CPS_DriveSetup() override;

    drive::CQd& Drive() { return qd_; }
    // What the sheet took the drive to be.
    const SetupFacts& Facts() const { return facts_; }

    // The tabs, in order, and the page of a kind (null when the sheet has none).
    const std::vector<SetupPage>& Kinds() const { return kinds_; }
    CSetupPage* PageOf(SetupPage kind) const;

    // Modeless, over the parent.
    bool CreateSheet(wxWindow* parent);
    // "Drive Setup - ..."
    void SetTitle();
    std::string TitleText() const;

    // The lock of an edit: Close, Save all parameters and the other tabs wait (with no active
    // page everything stays usable); unlocking frees them all.
    void LockTabs(bool lock);
    // A test that moves the motor: the tabs and Save all parameters wait, Close stays (closing the
    // sheet stops the test).
    void LockForMotion(bool lock);
    void SetEditing(bool editing) override;

    // Parameters were written since the sheet opened or since the last save.
    void SetDataChanged() override;
    // The sheet as the loop settings page sees it.
    int ActivePageIndex() const override { return GetActiveIndex(); }
    void EnableCloseAndSaveAll(bool enable) override;
    void EnableOnlyTab(int index) override;
    void ShowWriteAndCancel(bool show) override;
    bool IsOscilloscopeSheet() const override { return false; }
    bool DataChanged() const { return dataChanged_; }

    // The six drive cells the pages share while the sheet lives (the analog input's conversion
    // settings first); each starts not read.
    static constexpr size_t kSharedCells = 6;
    drive::CParamDw& SharedCell(size_t index) { return shared_[index % kSharedCells]; }

    // The text of a phasing status value (empty: none).
    std::string PhasingStatusText(uint16_t value) const;

    // The buttons.
    void OnWrite();
    void OnCancel();
    void OnSaveAll();
    void OnShowErrors();
    void OnHelp() override;

  protected:
    void OnButton(int id) override;
    void OnDestroy() override;

  private:
    void AddPages(const SetupPageFactories& factories, const SetupFacts& facts);
    void ReadPhasingStatusTexts();
    // The first page in the dispatch order that shows.
    std::optional<SetupPage> VisiblePage() const;
    void WritePolarity(CSetupPage& page);
    void ReadPolarityAgain();
    intptr_t OnMotorChanged(uintptr_t wParam);

    drive::CQd& qd_;
    SetupFacts facts_;
    std::vector<SetupPage> kinds_;
    // Before the pages: their groups hold these cells until the pages go.
    std::array<drive::CParamDw, kSharedCells> shared_{};
    std::map<SetupPage, std::unique_ptr<CSetupPage>> pages_;
    std::map<uint16_t, std::string> phasingTexts_;
    bool dataChanged_ = false;
};

// The one sheet of the program: opened by Drive -> Drive setup..., shown again while it lives.
class DriveSetupWindow {
  public:
    explicit DriveSetupWindow(drive::CQd& qd) : qd_(qd) {}
    ~DriveSetupWindow();

    void Open(wxWindow* parent);
    bool IsOpen() const;
    bool IsVisible() const;
    void Close();
    // Help of the sheet's shown page, as its Help button gives it.
    void Help();
    CPS_DriveSetup* Sheet() const { return sheet_.get(); }

  private:
    drive::CQd& qd_;
    std::unique_ptr<CPS_DriveSetup> sheet_;
};

}  // namespace setup
