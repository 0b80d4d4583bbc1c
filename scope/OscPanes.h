#pragma once
// The oscilloscope page: per channel the variable, its scale pane and offset; the time axis'
// pane; the capture's start and arrival; view mode; files; the cursors on its surface.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "drive/GraphicFile.h"
#include "drive/SamplingList.h"
#include "drive/ScopeFile.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/PropertySheet.h"
#include "scope/OscSmallDialogs.h"
#include "scope/ScopePane.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation
namespace drive {
class CMotionGate;
class CQd;
}  // namespace drive

namespace scope {

class CScopeCtrl;
class CdlgOsc;
class CdlgOscTrigger;
class CdlgOscCursors;

class CPP_OscPanes : public platform::ui::PropertyPage, public IScopePaneOwner {
  public:
    // Controls (channel n = 1..4 at base + n; the time axis at base + 0 where it has one).
    enum : int {
        IDC_ENABLE = 1100,
        IDC_SWATCH = 1110,
        IDC_ABOVE = 1120,
        IDC_BELOW = 1130,
        IDC_VARIABLE = 1140,
        IDC_UPDATE_OFFSET = 1150,
        IDC_OFFSET = 1160,
        IDC_XAXIS = 1140,  // the time axis' list: "Time"
        IDC_XAXIS_LABEL = 1170,
        IDC_AUTOSCALE = 1190,
        IDC_VIEW_MODE = 1191,
        IDC_LOAD = 1192,
        IDC_SAVE = 1193,
        IDC_VIEW_MEMORY = 1194,
        IDC_VIEW_OPTIONS = 1195,
        IDC_VIEW_TRIGGER = 1196,
        IDC_VIEW_SCREEN = 1197,
        IDC_CURSORS_GROUP = 1198,
    };
    static constexpr const char* kHelpTopic = "Tunova.chm::/ID_SECT_OscChannels.html";

    explicit CPP_OscPanes(drive::CQd& qd);
    ~CPP_OscPanes() override;
    // The graph, the trigger dialog and the screen window (before or after the page's window).
    void SetWindows(CScopeCtrl* scope, CdlgOscTrigger* trigger, CdlgOsc* screen);

    // ---- the trigger dialog's calls ----
    // gate: the run whose capture this is (none: the user's own); its set-up writes, the watch
    // thread's included, go through that gate, so that whatever ends the run ends them too.
    int StartTrigger(const std::shared_ptr<drive::CMotionGate>& gate = {});
    void LockChannelControls();
    void UnlockChannelControls();
    bool ChannelControlsLocked() const { return locked_; }
    // The trigger dialog enables or disables the channel lists, the time axis list and Enable.
    void EnableChannelChoice(bool enable);
    drive::CSamplingList& Sampling() { return sampling_; }

    // ---- the sheet's calls ----
    void OnCaptureReady();
    // After a channel's failed upload: its old data dropped (the user chose so), the capture
    // the watch thread held for the question armed again.
    void DiscardChannel(int channel);
    void ContinueCapture();
    void SetViewMode(bool view);
    bool ViewMode() const;
    void OnSheetInitialised();
    void LoadOscDescription();
    void FillChannelCombos();
    void RestoreChannels();
    void PaintChannelColours();
    void ApplyChannelPreset(const foundation::CXmlNode& preset);
    // A run that needs a capture while no channel is chosen: the drive's position and velocity (the
    // first variables of the description in those units) become channels 1 and 2, so that no one
    // has to set the oscilloscope up in order to tune. False when channels were chosen already (or
    // the description offers neither).
    bool ChooseRunChannels();
    void RefreshChannelUnits();
    // Enables "Save" and "Switch to view mode" (trigger states 1 off, 2 and 3 on).
    void EnableCaptureButtons(bool enable);
    // A graphic document into the set-up and the scope: 0, or the reader's code (nothing changed).
    int LoadGraphic(const foundation::CXmlDocument& document, std::string* message = nullptr);
    // The set-up's traces drawn into the scope's channel traces (those with values).
    void DrawSetupTraces();
    // A graphic's traces as the page shows them: each list names its trace, each element takes its
    // trace's title, offset and units per division, the time axis its own.
    void ShowGraphicTraces();
    void ApplyTraceToPane(int pane);
    // "Save": the description, the file chosen, the picture written (a graphic file or CSV).
    void OnSaveGraph();
    // What a saved picture says of itself: this program, its version, the description, the look.
    drive::CScopeFileHeader FileHeader() const;
    // The folder the file chooser opens in.
    std::filesystem::path FileFolder() const;
    // "Load" (view mode): a graphic or capture file chosen and shown.
    void OnOpenFile();
    // Reads the file and applies it whole, or tells why not and changes nothing: 0 or the code.
    int LoadFile(const std::filesystem::path& file);
    const std::string& Description() const { return description_; }

    // ---- the channels ----
    void OnChannelSelected(int channel);
    void OnChannelEnable(int channel);
    bool SelectChannelVariable(int channel, const std::string& title, bool check);
    void RestoreChannelColours();
    void UpdateRangeIndicators(int channel);
    std::string UnitKeyToName(const std::string& key) const;
    void OnAutoscale();
    void OnUpdateOffset(int pane);
    void RefreshOffsetEdit(int pane);
    void ApplyChannelOffsets(const double* offsets);
    CPaneCtrl& Pane(int number) { return *panes_[static_cast<size_t>(number)]; }
    bool AutoscaleNext() const { return autoscaleNext_; }
    // The picture of the indicators: bit 0 above shown on, bit 1 below.
    int RangeIndicators(int channel) const;
    CdlgOscCursors* Cursors() { return cursors_.get(); }
    CMemoryTraces& Memory() { return memory_; }
    CdlgOscMemory* MemoryDialog() { return memoryDialog_.get(); }
    // After a left button release in the scope: the trigger level from its cursor, the readouts.
    void RefreshCursorReadout();

    // IScopePaneOwner
    void StorePaneState(int pane, double unitsPerDivision, double position) override;
    void PaintChannelSwatch(int pane, int code) override;

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    // A stored picture shown: the tab stays on this page.
    bool OnKillActive() override { return !ViewMode(); }
    void OnHelp() override;
    void OnDestroy() override;

  private:
    void ShowCapture();
    void AttachScope();
    int ApplyCapture(drive::CCaptureData& capture);
    void AfterLoad();
    void ShowPaneValue(int pane, double value);
    void ShowViewModeButtons();

    drive::CQd& qd_;
    CScopeCtrl* scope_ = nullptr;
    CdlgOscTrigger* trigger_ = nullptr;
    CdlgOsc* screen_ = nullptr;
    std::array<std::unique_ptr<CPaneCtrl>, 5> panes_;
    drive::CSamplingList sampling_;
    foundation::CXmlDocument viewDocument_;
    std::string description_;
    bool autoscaleNext_ = false;
    bool locked_ = false;
    std::array<int, 4> indicators_{};
    std::unique_ptr<CdlgOscCursors> cursors_;
    CMemoryTraces memory_;
    std::unique_ptr<CdlgOscMemory> memoryDialog_;
};

}  // namespace scope
