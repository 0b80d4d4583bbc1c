#pragma once
// The small dialogs around the oscilloscope page: the description of a saved or loaded picture.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/ControlHost.h"

namespace scope {

class CdlgOscSaveInfo : public platform::ui::Dialog {
  public:
    enum : int { IDC_HINT = 1715, IDC_DESCRIPTION = 1712, IDC_OK = 1714 };
    // A description already there is shown read-only (a loaded file tells its own). Ok ends with
    // IDOK and takes the text; Cancel ends with IDCANCEL and leaves the description as it was.
    CdlgOscSaveInfo(const std::string& caption, std::string& description);

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    std::string& description_;
};

// The question after a channel's data did not come up from the drive: of a single capture
// ("Keep old channel data" ends with IDOK, "Cancel channel data" with IDCANCEL) ...
class CDlgOscErrorSingle : public platform::ui::Dialog {
  public:
    enum : int { IDC_TEXT = 1589 };
    explicit CDlgOscErrorSingle(int channel);

  protected:
    bool OnInitDialog() override;

  private:
    int channel_;
};

// ... and while triggering repeatedly: "Stop triggering" ends with 1, "Continue" with 2, both
// taking the two check boxes over. Closing the window stops, the safe side.
class CDlgOscErrorMulti : public platform::ui::Dialog {
  public:
    enum : int { IDC_TEXT = 1589, IDC_KEEP = 516, IDC_NO_ASK = 517, IDC_STOP = 1590, IDC_CONTINUE = 1591 };
    enum : int { kStop = 1, kContinue = 2 };
    explicit CDlgOscErrorMulti(int channel);
    bool keepOldTrace = true;
    bool dontAskAgain = false;

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    void End(int result);
    int channel_;
};

std::string UploadErrorQuestion(int channel);

}  // namespace scope

namespace drive {
class CQd;
}  // namespace drive

namespace scope {

class CScopeCtrl;

// The memory traces of the four channels: a clone of a channel's trace kept beside it, and which
// of the two shows. The choices are the drive object's saved ones, kept from one session to the next.
class CMemoryTraces {
  public:
    enum Choice : int { kChannel = 0, kMemory = 1, kBoth = 2 };
    CMemoryTraces(CScopeCtrl*& scope, std::array<int16_t, 4>& choices) : scope_(scope), choices_(choices) {}
    // A clone of the channel's trace (the old clone replaced); false without the trace.
    bool Clone(int channel);
    void Destroy(int channel);
    // Memory and Both need a clone: without one the channel keeps showing alone.
    void Choose(int channel, int choice);
    int CloneId(int channel) const { return clones_[Index(channel)]; }
    int ChoiceOf(int channel) const { return choices_[Index(channel)]; }

  private:
    static size_t Index(int channel) {
        return static_cast<size_t>(channel < 0 ? 0 : channel > 3 ? 3 : channel);
    }
    bool CloneExists(int channel) const;
    void ApplyModes(int channel);
    CScopeCtrl*& scope_;
    int clones_[4] = {-1, -1, -1, -1};  // -1: none (0 is channel 1's own trace)
    std::array<int16_t, 4>& choices_;
};

class CdlgOscMemory : public platform::ui::Dialog {
  public:
    enum : int { IDC_FIRST_RADIO = 699, IDC_FIRST_CLONE = 711, IDC_GROUP = 730 };
    CdlgOscMemory(CMemoryTraces& traces, std::function<void()> closed);
    int RadioId(int channel, int choice) const { return IDC_FIRST_RADIO + channel * 3 + choice; }
    int CloneButton(int channel) const { return IDC_FIRST_CLONE + channel * 2; }
    int DestroyButton(int channel) const { return IDC_FIRST_CLONE + channel * 2 + 1; }

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    void ShowChoices();
    CMemoryTraces& traces_;
    std::function<void()> closed_;
};

class CdlgOscDisplayOptions : public platform::ui::Dialog {
  public:
    enum : int {
        IDC_COMMON_ZERO = 726,
        IDC_ABSOLUTE_ZERO = 727,
        IDC_MEDIUM = 721,
        IDC_ZERO = 722,
        IDC_FIXED = 723
    };
    CdlgOscDisplayOptions(drive::CQd& qd, CScopeCtrl& scope);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    drive::CQd& qd_;
    CScopeCtrl& scope_;
};

}  // namespace scope
