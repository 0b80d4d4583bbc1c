#pragma once
// "Feedback" of the integrated motors: the phasing page's job with dotted names. The sensor type is
// chosen by ranges of the sensor code, the cyclically read values are rebuilt whenever the drive
// reports another code, and the sensor values are display fields.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "setup/PhasingPage.h"

namespace setup {

enum : int {
    IDC_JPH_POLARITY = 1367,
    IDC_JPH_POLARITY_LABEL = 1397,
    IDC_JPH_POLARITY_UNIT = 1394,
    IDC_JPH_HIPERFACE = 1368,
    IDC_JPH_HIPERFACE_LABEL = 1369,
    IDC_JPH_HIPERFACE_UNIT = 1370,
    IDC_JPH_SEQUENCE = 1418,
    IDC_JPH_SEQUENCE_LABEL = 1417,
};

// The sensor-dependent values of a sensor code.
struct JovPhasingLayout {
    bool resolution = false, window = false, hall = false, sequence = false, hiperface = false;
};
JovPhasingLayout JovPhasingLayoutOf(int32_t code);
// The phasing offset's text as the drive takes it: tenths, rounded half up, truncated toward zero.
std::optional<int32_t> PhasingOffsetValue(const std::string& text);
// The phase polarity's title, else "'%d'".
std::string PhasePolarityText(const std::map<int32_t, std::string>& titles, int32_t value);

class CPP_JovPhasing : public CPhasingPageBase {
  public:
    explicit CPP_JovPhasing(drive::CQd& qd);
    ~CPP_JovPhasing() override;

    int WriteFromSheet() override;
    void LeaveModified() override;
    // The sensor code the lists were last built for (-1: not read).
    int32_t BuiltFor() const { return builtFor_; }
    const JovPhasingLayout& Layout() const { return layout_; }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnDestroy() override;
    void Refresh() override;

  private:
    enum Cell {
        kCode,
        kPolarity,
        kOffset,
        kSensorAngle,
        kCommandedAngle,
        kAlignment,
        kTestError,
        kManagerError,
        kResolution,
        kWindow,
        kHall,
        kSequence,
        kHiperface,
        kCellCount
    };
    void BuildLists(int32_t code);

    drive::CParamDw cells_[kCellCount];
    std::map<int32_t, std::string> polarityTitles_;
    JovPhasingLayout layout_;
    int group_ = -1;
    bool firstShow_ = true;
    int32_t builtFor_ = 0;
};

}  // namespace setup
