#pragma once
// The loop parameters of a stepper drive recalculated for a new motor: the parameter set the
// recalculation dialog works on (drive cells as raw 32-bit values, each with the scale it is shown
// in) and the fixed rules that derive new drive values from the motor data and a few drive limits.
// Pure: the dialog brings the drive's values in and takes the results to the drive.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace config {

// The name of a group caption row.
inline constexpr const char* kRecalcGroupRow = "param_grid_group";

// One parameter of the set, or a group caption.
class CRecalcParam {
  public:
    virtual ~CRecalcParam() = default;
    bool IsGroup() const { return name == kRecalcGroupRow; }

    std::string name;
    std::string title;
    uint32_t raw = 0;
    std::string text;
    // "--": no unit.
    std::string unit;
    double scale = 1.0;
    int32_t decimals = 0;
    // 4: shown as signed 32-bit, 0: as unsigned.
    int32_t sizeKind = 0;
    // Written by the last step of the write.
    bool write = false;
    // Cells that receive the same value when it is written.
    std::vector<std::string> companions;
    // The value is the drive's, the user's or a rule's: never a made-up one. A record without one
    // is neither used by a rule nor written.
    bool known = false;
};

class CRecalcParamSet {
  public:
    // Group rows included, in order; the first visibleRows form the grid.
    std::vector<std::unique_ptr<CRecalcParam>> records;
    size_t visibleRows = 0;

    CRecalcParam* Find(const std::string& name) const;
    // Parameter records only (group rows are not in it).
    const std::map<std::string, CRecalcParam*>& Map() const { return byName_; }
    CRecalcParam& Add(std::unique_ptr<CRecalcParam> record);
    void Clear();

  private:
    std::map<std::string, CRecalcParam*> byName_;
};

// Builds the set: the optional cells only where knows(name) (the drive's dictionary has them);
// the motor data records keep raw 0 and are not known until a motor gives them values.
void BuildRecalcRecords(CRecalcParamSet& set, const std::function<bool(const std::string&)>& knows,
                        bool stepper, const std::string& positionUnit);

// The raw value of a typed text: the number divided by the record's scale, rounded half away from
// zero, as the drive's 32 bits; none for a text that is no number or does not fit 32 bits.
std::optional<uint32_t> RawFromText(const std::string& text, double scale);
// Sets the record of that name from the text (known from then on); false when the text is refused
// (a missing record takes any text and changes nothing).
bool SetRecordFromText(CRecalcParamSet& set, const std::string& name, const std::string& text);
// The text the grid shows of a record: its scaled value, or "read error" when it has none.
std::string RecordText(const CRecalcParam& record);

// The records a recalculation reads afresh from the drive first (those the set holds).
std::vector<std::string> RecalcRefreshNames(const CRecalcParamSet& set);
inline constexpr const char* kPositionResolution = "PositionResolution";

struct RecalcInputs {
    // The drive's values of RecalcRefreshNames (a name missing or empty: the read failed).
    std::map<std::string, std::optional<uint32_t>> fresh;
    // "PositionResolution"; empty when its read failed.
    std::optional<uint32_t> positionResolution;
};

struct RecalcOutcome {
    // The high-speed limit could not be computed: the position resolution was not read.
    bool positionResolutionFailed = false;
};

// Applies the rules in their order. A rule whose records are not all in the set, or whose inputs
// have no value, changes nothing; a zero divisor or a result that is no finite number keeps the
// target's value; a result outside 0..2^32-1 is taken to the nearer end.
RecalcOutcome Recalculate(CRecalcParamSet& set, const RecalcInputs& inputs);

// The conversion of a rule's result to a drive value: toward zero, saturated to 0..2^32-1.
uint32_t TruncateToRaw(double value);

// The fixed values of the write, in order: a number, or the record of that name (no number).
struct RecalcConstant {
    const char* name;
    std::optional<int64_t> value;
};
const std::vector<RecalcConstant>& RecalcConstants();
// The motor data records, in the order they are written.
const std::vector<const char*>& RecalcMotorRecords();

}  // namespace config
