/*
 * Derives loop parameters for a new motor as raw 32-bit integers held in one record set.
 * BuildRecalcRecords fills the set, grid rows first and working rows after them. The motor data
 * must then be known and the cells named by RecalcRefreshNames read before Recalculate runs. Its
 * rules go from top to bottom and many read what an earlier one stored, so their order is part of
 * the result. A rule without its inputs is passed over and the next ones still run.
 * RecalcConstants and RecalcMotorRecords list what else the write takes.
 */
#include "config/MotorRecalcRules.h"

#include <algorithm>
#include <cmath>

#include "drive/DriveValueHelpers.h"
#include "drive/WriteRule.h"

namespace config {

namespace {

// The table fills these fields by position, so a new or moved field touches each row. A null unit
// stands for the position unit the caller passes in; an optional row enters the set only when
// knows(name) is true.
struct VisibleRow {
    const char* name;  // null: a group caption
    const char* title;
    const char* unit;
    double scale;
    int decimals;
    bool optional;
};

// The grid's rows, in order.
const VisibleRow kVisible[] = {
    {nullptr, "Currents", "", 1.0, 0, false},
    {"RatedCurrent", "Run current:", "A", 0.01, 2, false},
    {"LimitCurrent", "Limited current(Motor at standstill):", "A", 0.01, 2, false},
    {"PeakCurrent", "Peak current:", "A", 0.01, 2, false},
    {"I2tTimeLimit", "I2T time:", "ms", 1.0, 0, false},
    {"LimitCurrDelay", "Time to limited current:", "ms", 1.0, 0, false},
    {nullptr, "Operating mode:", "", 1.0, 0, false},
    {"CurrentLoopType", "Current loop type (0=Servo mode; 1=Micro step):", "--", 1.0, 0, false},
    {nullptr, "Tuning:", "", 1.0, 0, false},
    {"Estimated_Inertia", "Total estimated inertia:", "g cm\xC2\xB2", 10.0, 0, false},
    {nullptr, "Current loop", "", 1.0, 0, false},
    {"KP_IQ", "KCp:", "--", 1.0, 0, false},
    {"KI_IQ", "KCi:", "--", 1.0, 0, false},
    {nullptr, "Velocity loop:", "", 1.0, 0, false},
    {"KFF_Acceleration", "Acceleration feed forward:", "--", 1.0, 0, false},
    {"KP_High_Speed", "KVp:", "--", 1.0, 0, false},
    {"KI_High_Speed", "KVi:", "--", 1.0, 0, false},
    {"KP_Low_Speed", "KP low speed", "--", 1.0, 0, false},
    {"KI_Low_Speed", "KI low speed", "--", 1.0, 0, false},
    {"SpeedFreqFilter", "Loop Settings Filter Frequency:", "Hz", 1.0, 0, false},
    {"SpeedTypeFilter", "Loop Settings Filter Type:", "--", 1.0, 0, false},
    {"SpeedFreqFilter2", "Loop Settings Filter Frequency n.2:", "Hz", 1.0, 0, true},
    {"SpeedTypeFilter2", "Loop Settings Filter Type n.2:", "--", 1.0, 0, true},
    {"SpeedFreqFilter3", "Loop Settings Filter Frequency n.3:", "Hz", 1.0, 0, true},
    {"SpeedTypeFilter3", "Loop Settings Filter Type n.3:", "--", 1.0, 0, true},
    {"EnableAccelerationLimit", "Enable pseudo acceleration limit (1=enabled; 0=disabled):", "--", 1.0, 0,
     true},
    {"Enable_Switch_KV", "Enable velocity stand still (1=enabled; 0=disabled):", "--", 1.0, 0, true},
    {nullptr, "Position loop:", "", 1.0, 0, false},
    {"KP_High_Position", "KPp:", "--", 1.0, 0, false},
    {"KFF_Velocity", "Velocity feed forward:", "--", 1.0, 0, false},
    {"KP_Low_Position", "Position stand still:", "--", 1.0, 0, false},
    {"Enable_Switch_KPP", "Enable Position stand still (1=enabled; 0=disabled):", "--", 1.0, 0, false},
    {"PositionErrorDeadBand", "Position error dead band:", nullptr, 1.0, 0, true},
};

// Also filled by position. Only Used_Inertia and DegaussVoltageMargin set write; the motor data is
// listed in RecalcMotorRecords, and HighSpeed and MaxRequestedId in RecalcConstants.
struct HiddenRow {
    const char* name;
    double scale;
    int decimals;
    bool write;
};

// Working values: the motor data and the drive limits the rules read, and two results.
const HiddenRow kHidden[] = {
    {"HoldTorque", 0.01, 0, false},        {"DetentTorque", 0.01, 0, false},
    {"Inductance", 0.01, 0, false},        {"Resistance", 0.001, 0, false},
    {"DriveRatedCurrent", 0.01, 2, false}, {"HoldCurrent", 0.01, 2, false},
    {"DrivePeakCurrent", 0.01, 2, false},  {"Motorsensor", 1.0, 0, false},
    {"EncoderIncrements", 1.0, 0, false},  {"Inertia", 10.0, 0, false},
    {"Used_Inertia", 10.0, 0, true},       {"HighSpeed", 1.0, 0, false},
    {"MaxRequestedId", 1.0, 0, false},     {"DegaussVoltageMargin", 1.0, 0, true},
};

// The records refreshed from the drive before their rule (the "x*" of the rules).
const char* const kRefreshed[] = {
    "DriveRatedCurrent",
    "LimitCurrent",
    "DrivePeakCurrent",
    "PeakCurrent",
    "CurrentLoopType",
    "KP_IQ",
    "KI_IQ",
    "KP_High_Speed",
    "KI_High_Speed",
    "KP_Low_Speed",
    "KI_Low_Speed",
    "SpeedFreqFilter",
    "KP_High_Position",
    "KP_Low_Position",
};

constexpr double kTwoPi = 6.28318530717958;

// The rules over one set: lookups, refreshes and stores that keep a target when the result is
// not a number the drive can take.
class Rules {
  public:
    Rules(CRecalcParamSet& set, const RecalcInputs& inputs) : set_(set), inputs_(inputs) {}

    // The const covers only the two references: records still change through the pointer returned.
    // Null is an ordinary answer, since optional rows may be absent.
    CRecalcParam* Get(const char* name) const { return set_.Find(name); }
    // Refreshed from the drive (a failed read keeps what it held); null when the set lacks it.
    CRecalcParam* Refresh(const char* name) const {
        // Has to run before the rule stores its target, or the drive's old value would replace the
        // result. When the rule then stores nothing, the record still ends with the value just
        // read.
        CRecalcParam* record = set_.Find(name);
        if (record == nullptr) return nullptr;
        const auto it = inputs_.fresh.find(name);
        if (it != inputs_.fresh.end() && it->second) {
            record->raw = *it->second;
            record->known = true;
        }
        return record;
    }
    // R(x) of records that all have a value.
    static bool Known(std::initializer_list<const CRecalcParam*> records) {
        // A null pointer counts as no value, so lookups can be passed in unchecked. R has no such
        // test: call it only after this one succeeded.
        for (const CRecalcParam* r : records)
            if (r == nullptr || !r->known) return false;
        return true;
    }
    static double R(const CRecalcParam* record) { return static_cast<double>(record->raw); }
    // Setting known lets later rules read the record. The text field is not updated; RecordText
    // formats from raw.
    static void Set(CRecalcParam* record, uint32_t raw) {
        if (record == nullptr) return;
        record->raw = raw;
        record->known = true;
    }
    // Division by zero arrives here as infinity or NaN. The isfinite test leaves the target alone,
    // where TruncateToRaw would have turned infinity into the largest value.
    static void Store(CRecalcParam* record, double value) {
        if (record != nullptr && std::isfinite(value)) Set(record, TruncateToRaw(value));
    }
    // min(T(a), T(b)), compared unsigned; nothing when either is no finite number.
    static void StoreMin(CRecalcParam* record, double a, double b) {
        // Both sides are truncated before they are compared: 177.6 and 180.1 become 177 and 180,
        // and 177 is stored. A negative side becomes 0 and so wins.
        if (record != nullptr && std::isfinite(a) && std::isfinite(b))
            Set(record, std::min(TruncateToRaw(a), TruncateToRaw(b)));
    }
    void SetConstant(const char* name, uint32_t value) const { Set(Get(name), value); }

  private:
    CRecalcParamSet& set_;
    const RecalcInputs& inputs_;
};

}  // namespace

CRecalcParam* CRecalcParamSet::Find(const std::string& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

// The set takes ownership. The record stays at its address when the vector grows, so the reference
// returned and the pointers in the map hold until Clear. The name must be final by now, because
// the map is not updated later; with a repeated name the map points to the newer record.
CRecalcParam& CRecalcParamSet::Add(std::unique_ptr<CRecalcParam> record) {
    CRecalcParam& added = *record;
    if (!added.IsGroup()) byName_[added.name] = &added;
    records.push_back(std::move(record));
    return added;
}

// The map holds bare pointers into records, so both are emptied together. Pointers obtained
// earlier from Find or Add are invalid afterwards.
void CRecalcParamSet::Clear() {
    byName_.clear();
    records.clear();
    visibleRows = 0;
}

void BuildRecalcRecords(CRecalcParamSet& set, const std::function<bool(const std::string&)>& knows,
                        bool stepper, const std::string& positionUnit) {
    set.Clear();
    for (const VisibleRow& row : kVisible) {
        // With an empty knows function the optional rows are left out, as if the drive had none of
        // them.
        if (row.optional && !(knows && knows(row.name))) continue;
        auto record = std::make_unique<CRecalcParam>();
        // Group rows share this one name, which is how IsGroup recognises them. They keep the
        // default write = false and stay unknown, so they carry no value.
        record->name = row.name != nullptr ? row.name : kRecalcGroupRow;
        record->title = row.title;
        if (row.name != nullptr) {
            record->unit = row.unit != nullptr ? row.unit : positionUnit;
            record->scale = row.scale;
            record->decimals = row.decimals;
            record->sizeKind = 4;
            record->write = true;
        }
        // The companions take the same value at the write, so the rules calculate only KP_IQ and
        // KI_IQ. A stepper adds the open-loop cell to each.
        if (record->name == "KP_IQ") {
            record->companions.push_back("KP_ID");
            if (stepper) record->companions.push_back("KP_I_open");
        } else if (record->name == "KI_IQ") {
            record->companions.push_back("KI_ID");
            if (stepper) record->companions.push_back("KI_I_open");
        }
        set.Add(std::move(record));
    }
    // Taken before the hidden rows are added: the grid is the first visibleRows records, and a
    // later count would show the working values too.
    set.visibleRows = set.records.size();
    for (const HiddenRow& row : kHidden) {
        auto record = std::make_unique<CRecalcParam>();
        record->name = row.name;
        record->scale = row.scale;
        record->decimals = row.decimals;
        // Unsigned display for the working values, where the grid rows use 4 for signed.
        record->sizeKind = 0;
        record->write = row.write;
        set.Add(std::move(record));
    }
}

std::optional<uint32_t> RawFromText(const std::string& text, double scale) {
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number || scale == 0.0) return std::nullopt;
    // Typing 4.21 at scale 0.01 gives a quotient of about 421; adding 0.5 and cutting yields 421.
    // For negative numbers 0.5 is subtracted, so -2.5 becomes -3.
    const double quotient = *number / scale;
    const double rounded = std::trunc(quotient > 0 ? quotient + 0.5 : quotient - 0.5);
    // Signed and unsigned readings of the 32 bits both fit; anything else would be cut.
    if (!std::isfinite(rounded) || rounded < -2147483648.0 || rounded > 4294967295.0) return std::nullopt;
    // The step through int64_t matters for negative numbers, as converting a negative double
    // straight to unsigned is undefined. -1 becomes 0xFFFFFFFF, the same bits as a typed
    // 4294967295.
    return static_cast<uint32_t>(static_cast<int64_t>(rounded));
}

bool SetRecordFromText(CRecalcParamSet& set, const std::string& name, const std::string& text) {
    CRecalcParam* record = set.Find(name);
    if (record == nullptr) return true;
    const std::optional<uint32_t> raw = RawFromText(text, record->scale);
    // Refused text leaves the record's old value and its known flag in place.
    if (!raw) return false;
    record->raw = *raw;
    record->known = true;
    return true;
}

std::string RecordText(const CRecalcParam& record) {
    if (!record.known) return drive::kReadErrorText;
    std::string text;
    // The bits are passed as signed, and sizeKind tells the formatter how to read them.
    drive::FormatScaledValue(static_cast<int32_t>(record.raw), &text, "M", record.decimals,
                             static_cast<uint32_t>(record.sizeKind), record.scale);
    return text;
}

// Each name that Recalculate refreshes has to be in kRefreshed. One left out would not be asked
// for, and its rule would work on the old value without notice.
std::vector<std::string> RecalcRefreshNames(const CRecalcParamSet& set) {
    std::vector<std::string> names;
    for (const char* name : kRefreshed)
        if (set.Find(name) != nullptr) names.push_back(name);
    return names;
}

// The limits are tested first because converting a double outside the target's range is undefined.
// 210.5 gives 210, and -3 gives 0.
uint32_t TruncateToRaw(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// Works on raw values throughout. With a drive rated at 500 and peaking at 600, and a hold current
// of 421, RatedCurrent becomes 421, LimitCurrent 210 (from 210.5) and PeakCurrent 600, because 631
// is above the drive's peak.
RecalcOutcome Recalculate(CRecalcParamSet& set, const RecalcInputs& inputs) {
    RecalcOutcome outcome;
    Rules r(set, inputs);
    // These pointers may be null; the Known tests below cover that.
    CRecalcParam* holdCurrent = r.Get("HoldCurrent");
    CRecalcParam* holdTorque = r.Get("HoldTorque");
    CRecalcParam* inertia = r.Get("Inertia");
    CRecalcParam* inductance = r.Get("Inductance");
    CRecalcParam* resistance = r.Get("Resistance");
    CRecalcParam* sensor = r.Get("Motorsensor");
    CRecalcParam* increments = r.Get("EncoderIncrements");
    CRecalcParam* ratedCurrent = r.Get("RatedCurrent");

    // 1. The run current: the drive's rated current or the motor's, the smaller.
    if (CRecalcParam* driveRated = r.Refresh("DriveRatedCurrent"); ratedCurrent != nullptr)
        if (Rules::Known({driveRated, holdCurrent}))
            Rules::StoreMin(ratedCurrent, Rules::R(driveRated), Rules::R(holdCurrent));
    // 2. Half of it at standstill.
    if (CRecalcParam* limit = r.Refresh("LimitCurrent"))
        if (Rules::Known({ratedCurrent})) Rules::Store(limit, Rules::R(ratedCurrent) * 0.5);
    // 3. The peak: one and a half times the motor's current, at most the drive's peak.
    if (CRecalcParam* peak = r.Refresh("PeakCurrent"))
        if (CRecalcParam* drivePeak = r.Refresh("DrivePeakCurrent"); Rules::Known({drivePeak, holdCurrent}))
            Rules::StoreMin(peak, Rules::R(drivePeak), Rules::R(holdCurrent) * 1.5);
    // 4.
    r.SetConstant("I2tTimeLimit", 3000);
    r.SetConstant("LimitCurrDelay", 100);
    // 5. Micro steps without a sensor.
    if (CRecalcParam* loopType = r.Refresh("CurrentLoopType"))
        if (Rules::Known({sensor})) Rules::Set(loopType, sensor->raw == 0 ? 1u : 0u);
    // 6.
    if (Rules::Known({inertia})) {
        // Raw values can be copied unchanged because the three inertia records share the scale 10.
        Rules::Set(r.Get("Used_Inertia"), inertia->raw);
        Rules::Set(r.Get("Estimated_Inertia"), inertia->raw);
    }
    // 7., 8. The current loop.
    if (CRecalcParam* kp = r.Refresh("KP_IQ"))
        if (Rules::Known({inductance})) Rules::StoreMin(kp, Rules::R(inductance) * 500 / 30, 5000);
    // A raw resistance of 430 gives (430 + 170) * 0.5 = 300.
    if (CRecalcParam* ki = r.Refresh("KI_IQ"))
        if (Rules::Known({resistance})) Rules::Store(ki, (Rules::R(resistance) + 170) * 0.5);
    // 9. The loop factor: 0 when a record is missing; none when one has no value or the hold torque
    // is 0 (the rules over it then keep their targets).
    std::optional<double> x;
    // A zero factor makes the rules that divide by x yield no finite number, so they keep their
    // targets. For example, hold current 400, inertia 100 and hold torque 200 give x = 0.2828; the
    // examples below go on with these values.
    if (holdCurrent == nullptr || inertia == nullptr || holdTorque == nullptr)
        x = 0.0;
    else if (Rules::Known({holdCurrent, inertia, holdTorque}) && holdTorque->raw != 0)
        x = Rules::R(holdCurrent) * Rules::R(inertia) / Rules::R(holdTorque) * 0.001414214;
    // 10. The current factor.
    std::optional<double> y;
    // With 4000 increments y is about 180.06. It is the upper bound for KP_High_Speed below.
    if (Rules::Known({holdCurrent, increments}))
        y = Rules::R(holdCurrent) * 0.00011253954048620098 * Rules::R(increments);
    // 11. The encoder pair.
    std::optional<std::pair<double, double>> pair;
    if (Rules::Known({increments})) {
        // Only exact counts match and nothing is interpolated: 5000 increments take the default
        // pair, not one between those for 4096 and 8000.
        switch (increments->raw) {
            case 2000:
                pair = {26.58, 150};
                break;
            case 4000:
                pair = {14.29, 83};
                break;
            case 4096:
                pair = {14.0, 82};
                break;
            case 8000:
                pair = {8.14, 51};
                break;
            case 8192:
                pair = {8.0, 50};
                break;
            case 10000:
                pair = {6.92, 45};
                break;
            case 16384:
                pair = {5.0, 35};
                break;
            case 20000:
                pair = {4.46, 32};
                break;
            default:
                pair = {3.23, 20};
                break;
        }
    }
    // 12., 13. The high-speed limit needs the drive's position resolution.
    outcome.positionResolutionFailed = !inputs.positionResolution.has_value();
    // The second number of the pair is used here, the first in the low-speed rules. A resolution
    // of 4000 with the factor 83 gives 52839.
    if (inputs.positionResolution && pair)
        Rules::Store(r.Get("HighSpeed"),
                     static_cast<double>(*inputs.positionResolution) / kTwoPi * pair->second);
    // 14.
    r.SetConstant("KFF_Acceleration", 1000);
    // Some of these records are optional. SetConstant does nothing for one the set lacks.
    r.SetConstant("EnableAccelerationLimit", 0);
    r.SetConstant("SpeedFreqFilter3", 2000);
    // The bits of -1, which the signed grid row shows as such.
    r.SetConstant("SpeedTypeFilter3", 0xFFFFFFFFu);
    r.SetConstant("Enable_Switch_KV", 1);
    // 15. to 19. The velocity loop, each from the values the rules before it stored.
    CRecalcParam* kpHigh = r.Refresh("KP_High_Speed");
    // x * 628 is about 177.6 and y about 180.06, so 177 is stored. The remaining speed and
    // position gains build on this stored integer, not on the unrounded product.
    if (kpHigh != nullptr && x && y) Rules::StoreMin(kpHigh, *x * 628, *y);
    // Continuing with 177: 0.0025 / 0.2828 * 177 * 177 is about 276.9, stored as 276.
    if (CRecalcParam* kiHigh = r.Refresh("KI_High_Speed"))
        if (x && Rules::Known({kpHigh}))
            Rules::Store(kiHigh, 0.0025 / *x * Rules::R(kpHigh) * Rules::R(kpHigh));
    CRecalcParam* kpLow = r.Refresh("KP_Low_Speed");
    // For 4000 increments the factor is 2.5 / 14.29, so 177 gives 30. The second argument keeps
    // the low-speed gain from exceeding the high-speed one.
    if (kpLow != nullptr && pair && Rules::Known({kpHigh}))
        Rules::StoreMin(kpLow, 2.5 / pair->first * Rules::R(kpHigh), Rules::R(kpHigh));
    // Uses the low-speed gain just stored: 30 * 25 / 14.29 is about 52.5, so 52.
    if (CRecalcParam* kiLow = r.Refresh("KI_Low_Speed"))
        if (pair && Rules::Known({kpLow})) Rules::Store(kiLow, Rules::R(kpLow) * (25 / pair->first));
    if (CRecalcParam* filter = r.Refresh("SpeedFreqFilter"))
        if (x && Rules::Known({kpHigh})) Rules::Store(filter, 2 * (Rules::R(kpHigh) * (0.159 / *x)));
    // 20.
    r.SetConstant("SpeedTypeFilter", 1);
    r.SetConstant("SpeedFreqFilter2", 350);
    r.SetConstant("SpeedTypeFilter2", 3);
    // 21. to 24. The position loop.
    if (CRecalcParam* kpp = r.Refresh("KP_High_Position"))
        if (x && Rules::Known({kpHigh, increments}))
            Rules::Store(kpp, Rules::R(kpHigh) * (1 / (Rules::R(increments) * 0.0001) * 0.159 / *x));
    r.SetConstant("KFF_Velocity", 1000);
    // The high-speed position rule's factor applied to the low-speed gain: 30 * (1 / 0.4 * 0.159 /
    // 0.2828) is about 42.2, stored as 42. Zero increments give no finite result and keep the
    // target.
    if (CRecalcParam* kppLow = r.Refresh("KP_Low_Position"))
        if (x && Rules::Known({kpLow, increments}))
            Rules::Store(kppLow, Rules::R(kpLow) * (1 / (Rules::R(increments) * 0.0001) * 0.159 / *x));
    r.SetConstant("Enable_Switch_KPP", 1);
    r.SetConstant("PositionErrorDeadBand", 0);
    // 25. The largest demagnetising current, from the drive's current refreshed by rule 1.
    if (CRecalcParam* maxId = r.Get("MaxRequestedId")) {
        // Torque 200, hold current 400 and inductance 240 give about 250.4, so 250 is stored if
        // the drive's rated current is not lower. A zero hold current or inductance leaves no
        // finite result and the old value stays.
        CRecalcParam* driveRated = r.Get("DriveRatedCurrent");
        if (Rules::Known({driveRated, holdTorque, holdCurrent, inductance}))
            Rules::StoreMin(maxId, Rules::R(driveRated),
                            Rules::R(holdTorque) * 0.85 * 10000000 /
                                (std::sqrt(2.0) * Rules::R(holdCurrent) * Rules::R(inductance) * 50));
    }
    // 26. Wraps as the drive's own 32-bit arithmetic does.
    if (CRecalcParam* margin = r.Get("DegaussVoltageMargin"))
        if (Rules::Known({inductance})) Rules::Set(margin, inductance->raw * 4u + 5000u);
    return outcome;
}

// Entries without a number take their value from the set, so Recalculate has to run before they
// are used. Values are 64-bit signed, which lets -1 stand beside the unsigned range.
const std::vector<RecalcConstant>& RecalcConstants() {
    static const std::vector<RecalcConstant> constants = {
        {"TO_SpeedResponse", 150},
        {"TO_Stiffness", 150},
        {"TO_Filtro1", 2},
        {"TO_Filtro2", 2},
        {"FilterFactorSpeedD", 1000},
        {"SpeedGainKD", 0},
        {"WeightSpeedD", 1000},
        {"WeightSpeedP", 1000},
        {"SpeedGainKC", 0},
        {"Damping_Factor", 0},
        {"SensorFreqFilter", 2000},
        {"SensorTypeFilter", -1},
        {"SensorQFactorFilter", 1},
        {"SpeedQFactorFilter3", 1},
        {"SpeedQFactorFilter", 1},
        {"SpeedQFactorFilter2", 2},
        {"AIQFactorFilter", 1},
        {"HighSpeed", std::nullopt},
        {"RequestedId", 0},
        {"MaxRequestedId", std::nullopt},
        {"KPDegauss", 1000},
        {"KIDegauss", 500},
        {"DegaussFreqFilter", 200},
        {"DegaussTypeFilter", 1},
        {"DegausQFactorFilter", 1},
    };
    return constants;
}

// These names must match hidden rows of the set. Those rows have write = false, so this list, not
// the flag, marks them for writing.
const std::vector<const char*>& RecalcMotorRecords() {
    static const std::vector<const char*> records = {"Motorsensor", "EncoderIncrements", "DetentTorque",
                                                     "Resistance",  "Inertia",           "Inductance",
                                                     "HoldTorque",  "HoldCurrent"};
    return records;
}

}  // namespace config
