#pragma once
// The trigger dialog: sampling time, trigger mode, channel, level, edge, pre-trigger and single
// shot; Run, Stop and Clear; the capture's state, a status line and the upload progress.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drive/ComboChannelsTypes.h"
#include "platform/ui/ControlHost.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation
namespace drive {
class CMotionGate;
class CQd;
}  // namespace drive

namespace scope {

class CPP_OscPanes;
class CdlgOsc;

class CdlgOscTrigger : public platform::ui::Dialog {
  public:
    enum : int {
        IDC_SAMPLING = 518,
        IDC_SAMPLING_TEXT = 1094,
        IDC_MODE = 513,
        IDC_CHANNEL = 511,
        IDC_VALUE = 512,
        IDC_VALUE_UNIT = 1525,
        IDC_PRE_GROUP = 1538,
        IDC_PRE_SLIDER = 1157,
        IDC_PRE_EDIT = 517,
        IDC_PRE_PERCENT = 1539,
        IDC_SHOW_TRIGGER = 514,
        IDC_SINGLE = 515,
        IDC_RISING = 1179,
        IDC_FALLING = 1180,
        IDC_RUN = 519,
        IDC_STOP = 520,
        IDC_CLEAR = 730,
        IDC_CLOSE = 598,
        IDC_STATUS = 528,
        IDC_PROGRESS = 529,
        IDC_SAMPLING_LABEL = 1,
        IDC_MODE_LABEL = 2,
        IDC_CHANNEL_LABEL = 3,
        IDC_VALUE_LABEL = 4,
    };

    explicit CdlgOscTrigger(drive::CQd& qd);
    ~CdlgOscTrigger() override;
    void SetWindows(CPP_OscPanes* page, CdlgOsc* screen) {
        page_ = page;
        screen_ = screen;
    }

    // The capture state the watch thread reported (codes 0 to 7, 8 and above ignored).
    void ShowState(unsigned code, intptr_t argument);
    void ShowWindow(bool show);
    void SetViewMode(bool view);
    bool ViewMode() const { return viewMode_; }
    void RefreshChannelList();
    void ApplyPreset(const foundation::CXmlNode& preset, bool invert);
    void SetStatus(const std::string& text);
    std::string Status() const;
    void EnableControls(bool enable);
    bool ControlsEnabled() const { return controlsEnabled_; }
    bool MayEnable() const { return mayEnable_; }
    // gate: the run whose capture this is (none: the user's own); the set-up goes through it.
    // True when the capture is armed on the drive.
    bool Run(const std::shared_ptr<drive::CMotionGate>& gate = {});
    void Stop();
    // A run's capture (WM_USER+161 with wParam 1): one that runs is stopped first, channels the
    // user has not chosen are the run's own, then Run through the run's gate. True when armed.
    bool RestartForRun(const std::shared_ptr<drive::CMotionGate>& gate = {});
    // The trigger's level, edge and pre-trigger read from the drive into the controls; a drive that
    // answers for its pre-trigger gets those controls shown. What fails to read stays as it was.
    void ReadTriggerFromDrive();
    void SelectTriggerChannel(bool fromSaved);
    void StoreSettings();
    // The saved settings (the first show); the drive's trigger level, edge and pre-trigger are then
    // read over them, as the drive holds them.
    void RestoreSettings();
    void RefillSamplingList();

    // What a capture start takes from the dialog.
    std::optional<uint32_t> SelectedPrescaler() const;
    std::optional<std::string> PreTriggerText() const;
    std::optional<drive::ComboChannelsTypes> TriggerVariable() const;
    std::string LevelText() const;
    bool Rising() const;
    bool Single() const;
    int Decimals() const { return decimals_; }
    // The tuning pages' one-shot flags: the next start reads and clears them.
    bool negateLevelOnce = false;
    bool invertSlopeOnce = false;

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnDestroy() override;

  private:
    void ApplyAutoRule();
    void OnSamplingChanged();
    void OnModeChanged();
    void OnChannelChanged();
    void OnShowTrigger();
    void OnValueChanged();
    void OnPreTriggerEdited();
    void OnClear();
    void PutTriggerCursor();
    std::string FormatLevel(uint32_t raw, const drive::ComboChannelsTypes& variable) const;

    drive::CQd& qd_;
    CPP_OscPanes* page_ = nullptr;
    CdlgOsc* screen_ = nullptr;
    uint32_t rawValue_ = 0;
    int decimals_ = 0;
    bool refillOnShow_ = true;
    bool mayEnable_ = true;
    bool viewMode_ = false;
    bool controlsEnabled_ = true;
    bool hasPreTrigger_ = false;
};

}  // namespace scope
