#pragma once
// A side pane of the oscilloscope page: the scale of one trace (time per
// division and horizontal position, or a channel's units per division, display
// mode and offset), set with a step list, spin buttons and a centring button.

#include <chrono>
#include <string>
#include <vector>

#include "platform/ui/ControlHost.h"
#include "scope/Scale.h"
#include "scope/ScopeTypes.h"

class wxSpinEvent;

namespace scope {

class CScopeModel;
class CPaneCtrl;

// What a pane tells the page that owns it.
class IScopePaneOwner {
  public:
    virtual ~IScopePaneOwner() = default;
    virtual void StorePaneState(int pane, double unitsPerDivision, double position) = 0;
    virtual void PaintChannelSwatch(int pane, int code) = 0;
};

// The steps a held spin button moves by, after how long it has been held: only the time axis's
// horizontal spin speeds up; a channel's vertical spin moves one step per notice.
int SpinAcceleration(double secondsHeld, bool horizontal = true);

// The pane's dialog (template 133).
class CPane1 : public platform::ui::ControlHost {
  public:
    enum : int {
        kGroup = 1001,
        kScale,
        kModeLabel,
        kMode,
        kVSpin,
        kOffsetLabel,
        kValue,
        kHSpin,
        kCentreX,
        kCentreY
    };
    explicit CPane1(CPaneCtrl& owner);
    bool CreateIn(wxWindow* parent);
    void FillStepList();
    CScale& Table() { return scale_; }
    double ShownValue() const { return shown_; }
    // A step of a spin button as the user makes it (delta in steps).
    void Spin(bool horizontal, int delta);
    // A choice in the step or mode list as the user makes it, with its notice.
    void Choose(int id, int index);

  protected:
    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;

  private:
    friend class CPaneCtrl;
    void OnStepChosen();
    void OnModeChosen();
    void OnCentre();
    void Refresh();
    void OnSpinEvent(wxSpinEvent& event);

    CPaneCtrl& pane_;
    CScale scale_;
    double shown_ = 0;
    int mode_ = 2;
    bool holding_ = false;
    std::chrono::steady_clock::time_point heldSince_;
};

class CPaneCtrl : public IScopePane {
  public:
    static constexpr unsigned kSpinHoldTimer = 1;
    CPaneCtrl(int number, IScopePaneOwner* owner);
    ~CPaneCtrl() override;

    bool Create(wxWindow* parent, int x, int y);
    void DestroyWindow() { dialog_.DestroyWindow(); }
    void Attach(CScopeModel* scope, int channel);
    void SetScale(int count, const std::string& unit, double first, double greatest);
    void AddStep(const std::string& label, double value);
    void ApplyPosition(double value);
    // 1: act on the second channel instead, 2: on both.
    void SetTwoChannelMode(short mode, int second) {
        twoChannelMode_ = mode;
        secondChannel_ = second;
    }

    int Channel() const { return channel_; }
    int Number() const { return number_; }
    CPane1& Dialog() { return dialog_; }
    double ShownValue() const { return dialog_.ShownValue(); }

    // As the graph sees it.
    platform::WindowHandle PaneHandle() const override { return dialog_.Handle(); }
    const CScale* ScaleTable() const override { return &dialogTable(); }
    void SetPaneMode(int mode) override;
    void SetPaneCaption(const std::string& caption) override;

  private:
    friend class CPane1;
    const CScale& dialogTable() const { return const_cast<CPane1&>(dialog_).Table(); }
    // The channels a handler acts on, in order.
    std::vector<int> ActingChannels() const;
    void Link();

    int number_;
    IScopePaneOwner* owner_;
    CScopeModel* scope_ = nullptr;
    int channel_ = -1;
    short twoChannelMode_ = 0;
    int secondChannel_ = 0;
    CPane1 dialog_;
};

}  // namespace scope
