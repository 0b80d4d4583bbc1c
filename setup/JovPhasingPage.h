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
// A typed phasing offset (or validation window) in the drive's tenths: half added, then truncated
// toward zero. None when it does not fit.
std::optional<int64_t> PhasingOffsetTenths(double typed);
// The same from the typed text; none for a text that is no number.
std::optional<int32_t> PhasingOffsetValue(const std::string& text);
// The phase polarity's title, else "'%d'".
std::string PhasePolarityText(const std::map<int32_t, std::string>& titles, int32_t value);

class CPP_JovPhasing : public CPhasingPageBase {
  public:
    explicit CPP_JovPhasing(drive::CQd& qd);
    ~CPP_JovPhasing() override;

    void LeaveModified() override;
    // The sensor code the layout was last built for (-1: not read).
    int32_t BuiltFor() const { return builtFor_; }
    const JovPhasingLayout& Layout() const { return layout_; }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnValuesShown() override;
    void OnEditChanged(bool editing) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;
    int GroupOfRow(size_t row) const override;
    void Refresh() override;

  private:
    // The rows of the page's table, in this order (the sensor code last: it moves the layout).
    enum Row : size_t {
        kPolarity,
        kOffset,
        kResolution,
        kWindow,
        kHiperface,
        kSequence,
        kSensorAngle,
        kCommandedAngle,
        kAlignment,
        kTestError,
        kManagerError,
        kHall,
        kTestAngle,
        kCode,
        kRowCount
    };
    static std::vector<drive::ui::Binding> Rows();
    void ApplyLayout();

    std::map<int32_t, std::string> polarityTitles_;
    JovPhasingLayout layout_;
    bool layoutBuilt_ = false;
    int32_t builtFor_ = 0;
};

}  // namespace setup
