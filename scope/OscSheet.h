#pragma once
// The oscilloscope and tuning sheet: its pages, the screen and trigger windows beside it, its own
// row of buttons, the capture engine's notices, the tuning pages that fit the drive, the saved
// placement and its scrolling.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

#include "drive/ParamCell.h"
#include "drive/ui/DriveSheet.h"
#include "foundation/XmlDocument.h"
#include "scope/OscPanes.h"
#include "scope/OscPlacement.h"
#include "scope/OscScreen.h"
#include "scope/OscTrigger.h"
#include "scope/ScrollHelper.h"
#include "scope/TuningHost.h"

namespace drive {
class CQd;
}  // namespace drive

namespace scope {

class CPS_Osc;
class CPP_LoopSettingsTuning;

// A tuning page of the sheet, as the tuning issues add them: made for the drive (system-manager
// drives or the others), kept by the sheet while the tuning pages are in.
struct TuningPageEntry {
    bool systemManager = false;
    // Only drives whose system-manager command map holds this command (empty: every drive).
    std::string requiredCommand;
    std::function<std::unique_ptr<platform::ui::PropertyPage>(drive::CQd&, CPS_Osc&)> make;
    // The start page code that opens the sheet on this page: kPageGenerator for the function
    // generator, kPageTuning for the first tuning page, 0 for the others.
    int startCode = 0;
    // Only drives whose dictionary holds each of these variables (the page writes them).
    std::vector<std::string> requiredVariables = {};
};
std::vector<TuningPageEntry>& TuningPageRegistry();

class CPS_Osc : public drive::ui::DriveSheet, public CTuningHost {
  public:
    enum : int {
        IDC_CANCEL = 1023,
        IDC_WRITE = 1009,
        IDC_CLOSE = 1025,
        IDC_SAVE_ALL = 1026,
        IDC_SHOW_ERRORS = 1564,
        IDC_HELP = 1673,
    };
    // Start page codes.
    enum : int { kPageGenerator = 2, kPageTuning = 4 };

    CPS_Osc(drive::CQd& qd, bool tuning);
    ~CPS_Osc() override;

    // The main frame's opening: creates the sheet and its windows once, fits the tuning pages,
    // selects the page and shows everything. False when the window cannot be made.
    bool Open(int startPage, bool addTuning);
    bool UpdateTuningPages(int startPage, bool add);
    void SelectStartPage(int code);
    // The sheet is shown.
    bool IsOpen() const;
    // The screen window and the trigger dialog showed, placed (the first show), the page chosen.
    bool CompanionsShown() const { return firstShowDone_ && IsOpen(); }
    // Close (its button, the close box, Escape).
    void CloseSheet();
    // Tools -> Reset osc. position: the next first show takes the default layout.
    void ResetPlacement();

    // The tuning pages' shared cyclic read of "RefSelector": the first user creates the group, the
    // last one (or a forced release, or Close) removes it.
    void AcquireRefSelectorGroup();
    void ReleaseRefSelectorGroup(bool force);
    // The description's named oscilloscope preset ("STIMULUS"/"PRESET" with that "Name") on the
    // channels and the trigger; false when there is none.
    bool ApplyPreset(const std::string& name);
    int RefSelectorUsers() const { return refSelectorUsers_; }
    int RefSelectorGroup() const { return refSelectorGroup_; }
    drive::CParamDw& RefSelector() { return refSelector_; }

    CPP_OscPanes& Page() { return page_; }
    // The loop settings page (null for the families that have none).
    CPP_LoopSettingsTuning* LoopSettingsPage() const { return loopPage_.get(); }
    CdlgOscTrigger& Trigger() { return trigger_; }
    // A run's capture, asked for by its worker: set up through the run's gate, so that whatever
    // ends the run (Stop, Disable, Drive disable, a lost drive) ends the set-up too. False when the
    // run is over (its gate closed or gone), the trigger window is gone, or the capture did not
    // start.
    bool RestartCaptureForRun(const std::shared_ptr<drive::CMotionGate>& gate);
    CdlgOsc& Screen() { return screen_; }
    int TuningPageCount() const { return static_cast<int>(tuningPages_.size()); }
    bool ParametersWritten() const { return parametersWritten_; }
    void SetParametersWritten(bool written) { parametersWritten_ = written; }
    CScrollHelper& Scroll() { return scroll_; }
    // The part of the sheet that scrolls (the tabs and the pages) when the sheet is smaller than
    // they are; the row of buttons stays below it.
    wxWindow* ScrollBody() const { return body_; }

    // The sheet as its tuning pages see it.
    int ActivePageIndex() const override { return GetActiveIndex(); }
    void EnableCloseAndSaveAll(bool enable) override;
    void EnableOnlyTab(int index) override;
    void ShowWriteAndCancel(bool show) override;
    void SetDataChanged() override { parametersWritten_ = true; }
    bool IsOscilloscopeSheet() const override { return true; }

  protected:
    void OnButton(int id) override;
    bool OnCloseRequest() override;

  private:
    void OnCreated();
    void MakeScrollBody();
    // The content size taken up to the largest page, and the bars fitted to it.
    void FitContentToPages();
    // The bars fitted to the body's size, the content placed at the scroll position.
    void FitScroll();
    void PlaceContent();
    void ScrollBy(int orientation, int code, int track);
    void OnShow();
    void ShowCompanions();
    void RestorePlacement();
    void StorePlacement();
    void ReloadDescription();
    intptr_t OnUploadProgress(uintptr_t code, intptr_t value);
    void OnUploadFailed(bool repeated, uintptr_t slot, bool held);
    void Write();
    void CancelEdit();
    // The window a drive call's busy window centres on: none while the sheet goes away.
    wxWindow* DriveCallParent();

    drive::CQd& qd_;
    CPP_OscPanes page_;
    CdlgOsc screen_;
    CdlgOscTrigger trigger_;
    std::unique_ptr<CPP_LoopSettingsTuning> loopPage_;
    std::vector<std::unique_ptr<platform::ui::PropertyPage>> tuningPages_;
    std::vector<int> tuningPageCodes_;  // each tuning page's start code
    foundation::CXmlDocument presets_;
    CScrollHelper scroll_;
    wxWindow* body_ = nullptr;
    wxWindow* tabs_ = nullptr;
    wxWindow* pageArea_ = nullptr;
    int tabHeight_ = 0;
    // The tabs and the page area as the sheet was built: the content is never smaller.
    int leastWidth_ = 0;
    int leastHeight_ = 0;
    int startPage_ = 0;
    bool firstShowDone_ = false;
    bool mainWindowLock_ = false;
    bool parametersWritten_ = false;
    bool closing_ = false;  // CloseSheet under way: its capture ends, nothing is asked about it
    drive::CParamDw refSelector_;
    int refSelectorGroup_ = -1;
    int refSelectorUsers_ = 0;
};

}  // namespace scope
