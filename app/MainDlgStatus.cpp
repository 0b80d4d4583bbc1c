/*
 * Turns drive readings and configuration into lamp slots, texts, binding rows and control
 * visibility for a status panel, without touching a window. The functions work on their arguments
 * and keep no state between calls, so the caller brings the readings and applies the results.
 * Where a reading carries a status, that is tested before its value is used. Analog inputs follow
 * one path: a scaling becomes a view, and the view then formats raw values and converts typed text
 * back to raw. Layout and bindings both rely on the order of kSupplyRows, which fixes the unit
 * control ids.
 */
#include "app/MainDlgStatus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "drive/ParamCell.h"
#include "drive/UnitConversion.h"
#include "foundation/XmlDocument.h"

namespace app {

namespace {

// The format must consume exactly one double. snprintf cuts the result at 63 characters instead of
// running past the buffer.
std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int ErrorLed(const CellView& dynamicWord, const CellView& retentiveWord, int onSlot) {
    // Validity comes first, so one unreadable word gives unknown even when the other holds an
    // error.
    if (!dynamicWord.Valid() || !retentiveWord.Valid()) return kLedUnknown;
    return dynamicWord.value != 0 || retentiveWord.value != 0 ? onSlot : kLedOff;
}

// names and words are parallel: names[i] is the address whose reading is words[i]. A definition
// whose address is not among the four names is skipped.
ErrorCounts CountErrors(const std::vector<ErrorDefinition>& definitions,
                        const std::array<std::string, 4>& names, const std::array<CellView, 4>& words) {
    ErrorCounts counts;
    for (const ErrorDefinition& d : definitions) {
        int word = -1;
        for (int i = 0; i < 4; ++i)
            if (names[i] == d.address) {
                // The first matching name wins, so an address listed twice is read through its
                // lower index and the entry counts once.
                word = i;
                break;
            }
        if (word < 0 || !words[word].Valid()) continue;
        // Only the masked bits are compared: with mask 0x0F and value 0x03, a word of 0x13 counts
        // because 0x13 & 0x0F is 0x03. An entry with value 0 counts while all its masked bits are
        // clear.
        if ((words[word].value & d.mask) != d.value) continue;
        // The counter is picked by the entry's own flags, not by which of the four words it was
        // found in.
        if (d.fault)
            ++(d.retentive ? counts.retentiveFaults : counts.dynamicFaults);
        else
            ++(d.retentive ? counts.retentiveWarnings : counts.dynamicWarnings);
    }
    return counts;
}

// The dynamic count stands before the retentive one: 2 and 0 give "Warning: (2 - 0)". The bare
// caption appears only when both are below 1.
std::string WarningLabel(const ErrorCounts& c) {
    if (c.dynamicWarnings < 1 && c.retentiveWarnings < 1) return "Warning:";
    char text[64];
    std::snprintf(text, sizeof text, "Warning: (%d - %d)", c.dynamicWarnings, c.retentiveWarnings);
    return text;
}

std::string FaultLabel(const ErrorCounts& c) {
    if (c.dynamicFaults < 1 && c.retentiveFaults < 1) return "Fault:";
    char text[64];
    std::snprintf(text, sizeof text, "Fault: (%d - %d)", c.dynamicFaults, c.retentiveFaults);
    return text;
}

// The two words are indexed differently: point 3 is bit 19 of the input cell but bit 3 of
// disabledMask. point must stay within 0 to 15, since a shift by 32 or more is undefined. A
// disabled point still shows its state, bright for on and pale for off.
int InputLed(const CellView& inputs, int point, uint32_t disabledMask) {
    if (!inputs.Valid()) return kLedUnknown;
    const bool on = ((inputs.value >> (16 + point)) & 1u) != 0;
    const bool disabled = ((disabledMask >> point) & 1u) != 0;
    if (disabled) return on ? kLedBright : kLedPale;
    return on ? kLedGreen : kLedOff;
}

// Unlike InputLed, an unreadable cell gives no slot at all, which leaves the choice of what to
// show to the caller.
std::optional<int> OutputLed(const CellView& outputs, int point) {
    if (!outputs.Valid()) return std::nullopt;
    return ((outputs.value >> (16 + point)) & 1u) != 0 ? kLedRed : kLedOff;
}

// Flips one bit and passes the other 31 through, so outputs must be the current word or the other
// points change too. For example, 0x00010000 with point 1 becomes 0x00030000.
uint32_t ToggledOutputs(uint32_t outputs, int point) {
    return outputs ^ (1u << (16 + point));
}

// Accepts two forms of scaling: a factor ("M" multiplies, "D" divides) or a pair of display
// limits. Both end in the same displayMin, rawMin and factor, so formatting and parsing need only
// one formula. size, isSigned, writable and hold keep their defaults here and are the caller's to
// set.
AnalogView BuildAnalogView(const std::string& variable, const AnalogScaling& s) {
    AnalogView v;
    v.variable = variable;
    v.rawMin = s.rawMin;
    v.rawMax = s.rawMax;
    v.valid = true;
    if (s.scaleType == "M" || s.scaleType == "D") {
        // A zero scale would divide by zero in the "D" form and flatten all values to 0 in the "M"
        // form.
        if (s.scale == 0.0 || !std::isfinite(s.scale)) {
            v.valid = false;
            return v;
        }
        // "D" with scale 1000 gives factor 0.001 and so 3 decimals. The 1e-9 added below keeps a
        // logarithm that lands just under a whole number from losing a digit in trunc.
        v.factor = s.scaleType == "M" ? s.scale : 1.0 / s.scale;
        // Decimals follow the factor's power of ten, so that a multiplying scale below 1 shows
        // its digits too instead of a negative count.
        const double digits =
            v.factor >= 1.0 ? 0.0 : std::trunc(std::log10(1.0 / std::fabs(v.factor)) + 1e-9);
        // A factor of -10 is below 1.0 and yields -1 digits, which becomes 0 here. The cap of 15
        // bounds the precision later handed to "%.*f".
        v.decimals = digits > 0 ? static_cast<int>(std::min(digits, 15.0)) : 0;
        v.displayMin = s.rawMin * v.factor;
        v.displayMax = s.rawMax * v.factor;
    } else {
        char* end = nullptr;
        // The minimum arrives as text because its written decimals also set the display precision;
        // text without a leading number reads as 0.
        v.displayMin = std::strtod(s.minText.c_str(), &end);
        v.displayMax = s.displayMax;
        // Equal raw limits would make the divisor of the factor zero.
        if (s.rawMax == s.rawMin) {
            v.valid = false;
            return v;
        }
        // The cast makes the subtraction run in double, as the span of two int32 limits can
        // overflow an int32. Raw 0 to 1000 shown as "-10.0" to 10 gives 20 / 1000 = 0.02.
        v.factor = (v.displayMax - v.displayMin) / (static_cast<double>(s.rawMax) - s.rawMin);
        // Counts the digits right after the point and stops at the first other character: "-10.50"
        // gives 2, "-10" gives 0.
        const size_t point = s.minText.find('.');
        v.decimals = 0;
        if (point != std::string::npos)
            while (point + 1 + v.decimals < s.minText.size() &&
                   std::isdigit(static_cast<unsigned char>(s.minText[point + 1 + v.decimals])))
                ++v.decimals;
    }
    // Equal display limits give factor 0, which AnalogRawFromText would divide by.
    if (!std::isfinite(v.factor) || v.factor == 0.0) v.valid = false;
    return v;
}

// size is in bytes; any size other than 1 or 2 is taken as 4. Higher bits are dropped before the
// sign is applied: 0xFFFE with size 2 is -2 signed and 65534 unsigned. The 64-bit result holds
// both the signed and the unsigned 32-bit range.
int64_t AnalogRaw(const AnalogView& v, uint32_t value) {
    switch (v.size) {
        case 1:
            return v.isSigned ? static_cast<int64_t>(static_cast<int8_t>(value)) : (value & 0xFFu);
        case 2:
            return v.isSigned ? static_cast<int64_t>(static_cast<int16_t>(value)) : (value & 0xFFFFu);
        default:
            return v.isSigned ? static_cast<int64_t>(static_cast<int32_t>(value)) : value;
    }
}

// Measures the raw value from rawMin, scales it and adds displayMin. With rawMin 0, displayMin
// -10, factor 0.02 and one decimal, raw 750 gives "5.0". The cell's status is not known here, so
// the caller has to check it.
std::string FormatAnalogValue(const AnalogView& v, uint32_t value) {
    if (!v.valid) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", v.decimals,
                  v.displayMin + static_cast<double>(AnalogRaw(v, value) - v.rawMin) * v.factor);
    return text;
}

// Inverse of FormatAnalogValue: with rawMin 0, displayMin -10 and factor 0.02, a typed "5" gives
// 15 / 0.02 = 750.
std::optional<int32_t> AnalogRawFromText(const AnalogView& v, const std::string& text) {
    if (!v.valid || !v.writable) return std::nullopt;
    char* end = nullptr;
    const double typed = std::strtod(text.c_str(), &end);
    // An unmoved end pointer means no number was found. strtod also accepts "inf" and "nan", which
    // the finite test turns away.
    if (end == text.c_str() || !std::isfinite(typed)) return std::nullopt;
    while (*end == ' ') ++end;
    // Trailing spaces are accepted but nothing else, so "5 " passes and "5 V" is refused.
    if (*end != '\0') return std::nullopt;
    double raw = v.rawMin + (typed - v.displayMin) / v.factor;
    // The sign is taken off before floor so that halves round alike on both sides: 2.5 becomes 3
    // and -2.5 becomes -3.
    raw = raw < 0 ? -std::floor(-raw + 0.5) : std::floor(raw + 0.5);
    // The raw limits may be given in descending order, so they are sorted before clamping.
    const double low = std::min(v.rawMin, v.rawMax), high = std::max(v.rawMin, v.rawMax);
    // The negated test is also true for NaN, which a plain raw < low would let through to the
    // integer cast.
    if (!(raw >= low)) raw = low;
    if (raw > high) raw = high;
    return static_cast<int32_t>(raw);
}

std::set<std::string> PanelCellNames(DriveFamily family, bool twoChannels, const std::string& driveState,
                                     const std::string& velocity, const std::string& inputs) {
    switch (family) {
        case DriveFamily::Xul:
            return {"VoutRmsFilt", "Fout", "IeccAltnRms", "VauxFilt"};
        case DriveFamily::Supply: {
            std::set<std::string> names = {"vout_adc_eff", "i_hv_media", "i_rms", "brake_duty_cycle",
                                           "timer_ripristino_fault"};
            if (twoChannels) names.insert({"i_hv_media_1", "i_rms_1", "i_hv_media_2", "i_rms_2"});
            return names;
        }
        case DriveFamily::Servo:
            // The three names from the caller go in as given; the set merges equal ones.
            return {"VelocityUnit", driveState, "ActualPosition", velocity, inputs, "DigitalOutputStatus"};
        case DriveFamily::Kwz:
            return {};
    }
    return {};
}

std::vector<PanelBinding> PanelBindings(DriveFamily family, bool twoChannels, bool programmable,
                                        const std::string& statusWord, const std::string& controlMode) {
    using drive::ui::Binding;
    using drive::ui::BindingKind;
    std::vector<PanelBinding> rows;
    auto add = [&rows](int control, const std::string& variable, bool slow, std::vector<int> hides = {},
                       int quantity = -1) {
        // A variable the configuration does not name gets no row, so callers can pass an empty
        // name without testing it.
        if (variable.empty()) return;
        Binding b;
        b.control = control;
        b.variable = variable;
        b.kind = BindingKind::Display;
        b.quantity = drive::ui::AsQuantity(quantity);
        b.hides = std::move(hides);
        rows.push_back({std::move(b), slow});
    };
    // Finds the supply row by its value control and lets the binding hide that row's label and
    // unit as well. The unit id comes from the row's position: IDC_SUPPLY_AVG is at index 1, so
    // its unit is IDC_SUPPLY_UNIT_FIRST + 1. The loop must keep taking row by reference, since a
    // copy would break the pointer difference.
    auto supplyRow = [&](int value, const std::string& variable, bool slow) {
        for (const SupplyRow& row : kSupplyRows)
            if (row.value == value)
                add(value, variable, slow,
                    {row.label, IDC_SUPPLY_UNIT_FIRST + static_cast<int>(&row - kSupplyRows.data())});
    };
    switch (family) {
        case DriveFamily::Servo:
            add(IDC_MAIN_POSITION, kPositionVariable, false,
                {IDC_MAIN_POSITION_LABEL, IDC_MAIN_POSITION_UNIT}, drive::CUnitConversion::kPosition);
            add(IDC_MAIN_SPEED, kVelocityVariable, false, {IDC_MAIN_SPEED_LABEL, IDC_MAIN_SPEED_UNIT},
                drive::CUnitConversion::kVelocity);
            add(IDC_MAIN_STATE, statusWord, true, {IDC_MAIN_STATE_LABEL});
            add(IDC_MAIN_PLC, kPlcStateVariable, true, {IDC_MAIN_PLC_LABEL});
            // Only this family falls back to the loop type variable; for Xul an empty controlMode
            // simply leaves the row out.
            add(IDC_MAIN_LOOP_VALUE, controlMode.empty() ? kLoopTypeVariable : controlMode, true,
                {IDC_MAIN_LOOP_LABEL});
            break;
        case DriveFamily::Kwz:
            add(IDC_MAIN_STATE, "stato_operativo", true, {IDC_MAIN_STATE_LABEL});
            if (programmable) add(IDC_MAIN_PLC, kPlcStateVariable, true, {IDC_MAIN_PLC_LABEL});
            break;
        case DriveFamily::Xul:
            // Xul borrows supply rows for other quantities; FamilyLayout gives these same rows
            // matching captions and units.
            supplyRow(IDC_SUPPLY_AVG, "VoutRmsFilt", false);
            supplyRow(IDC_SUPPLY_AVG1, "Fout", false);
            supplyRow(IDC_SUPPLY_AVG2, "IeccAltnRms", false);
            supplyRow(IDC_SUPPLY_RMS, "VauxFilt", false);
            add(IDC_MAIN_STATE, statusWord, true, {IDC_MAIN_STATE_LABEL});
            add(IDC_MAIN_LOOP_VALUE, controlMode, true, {IDC_MAIN_LOOP_LABEL});
            break;
        case DriveFamily::Supply:
            supplyRow(IDC_SUPPLY_HVDC, "vout_adc_eff", false);
            supplyRow(IDC_SUPPLY_AVG, "i_hv_media", false);
            supplyRow(IDC_SUPPLY_RMS, "i_rms", false);
            if (twoChannels) {
                supplyRow(IDC_SUPPLY_AVG1, "i_hv_media_1", false);
                supplyRow(IDC_SUPPLY_RMS1, "i_rms_1", false);
                supplyRow(IDC_SUPPLY_AVG2, "i_hv_media_2", false);
                supplyRow(IDC_SUPPLY_RMS2, "i_rms_2", false);
            }
            supplyRow(IDC_SUPPLY_BRAKE, "brake_duty_cycle", true);
            supplyRow(IDC_SUPPLY_LOCK, "timer_ripristino_fault", true);
            supplyRow(IDC_SUPPLY_VAC, "supply_type", true);
            supplyRow(IDC_SUPPLY_STATUS, "stato_power_control", true);
            supplyRow(IDC_SUPPLY_ERROR, "memoria_errore", true);
            break;
    }
    return rows;
}

// Call this while names[k] still holds the old name, before the new one is stored. The loop counts
// slot k itself, so a sole user gives 1: with {"a", "b", "a", ""} slot 1 is true, slot 0 false.
// Empty or out-of-range slots give false.
bool ShowVariableSlots::LastUser(size_t k) const {
    if (k >= names.size() || names[k].empty()) return false;
    int users = 0;
    for (const std::string& name : names)
        if (name == names[k]) ++users;
    return users < 2;
}

// Reports only a needed change: once the caller has acted and updated brakeInGroup, the same
// reading gives None. An unreadable type leaves the group as it is.
BrakeAction BrakeGroupAction(bool brushless, const CellView& brakeType, bool brakeInGroup) {
    if (!brushless || !brakeType.Valid()) return BrakeAction::None;
    if (brakeType.value == 0) return brakeInGroup ? BrakeAction::Remove : BrakeAction::None;
    return brakeInGroup ? BrakeAction::None : BrakeAction::Add;
}

int BrakeLed(const CellView& brakeStatus) {
    if (!brakeStatus.Valid()) return kLedUnknown;
    // The sense is the reverse of OutputLed: here zero lights the lamp.
    return brakeStatus.value == 0 ? kLedRed : kLedOff;
}

// Builds the layout by overwriting, so the order of the show calls matters: the last one for a
// control wins. Controls not named for a family stay absent from the maps, which is different from
// being hidden. Unit controls of the supply rows get captions at most, never an entry in shown.
PanelLayout FamilyLayout(DriveFamily family, bool twoChannels, const std::string& loopCaption) {
    PanelLayout l;
    auto show = [&l](std::initializer_list<int> ids, bool on) {
        for (int id : ids) l.shown[id] = on;
    };
    const std::initializer_list<int> servoRows = {
        IDC_MAIN_BRAKE_LABEL,    IDC_MAIN_BRAKE_BUTTON, IDC_MAIN_BRAKE_LED,     IDC_MAIN_LOOP_VALUE,
        IDC_MAIN_LOOP_LABEL,     IDC_MAIN_ENABLE_LABEL, IDC_MAIN_ENABLE_BUTTON, IDC_MAIN_ENABLE_LED,
        IDC_MAIN_POSITION_LABEL, IDC_MAIN_POSITION,     IDC_MAIN_POSITION_UNIT, IDC_MAIN_SPEED_LABEL,
        IDC_MAIN_SPEED,          IDC_MAIN_SPEED_UNIT};
    // Starts with all supply rows and both pictures off, so each family turns on only what it
    // uses.
    for (const SupplyRow& row : kSupplyRows) show({row.label, row.value}, false);
    show({IDC_MAIN_SUPPLY_PICTURE, IDC_MAIN_XUL_PICTURE}, false);
    switch (family) {
        case DriveFamily::Servo:
            show(servoRows, true);
            show({IDC_MAIN_STATE_LABEL, IDC_MAIN_STATE}, true);
            l.captions[IDC_MAIN_LOOP_LABEL] = loopCaption;
            break;
        case DriveFamily::Kwz:
            show(servoRows, false);
            show({IDC_MAIN_STATE_LABEL, IDC_MAIN_STATE}, true);
            l.captions[IDC_MAIN_STATE_LABEL] = "Status:";
            l.captions[IDC_MAIN_LOOP_LABEL] = loopCaption;
            break;
        case DriveFamily::Xul:
            show(servoRows, true);
            // Must follow the call that shows servoRows: it takes brake, position and speed out
            // again and leaves the loop and enable controls on.
            show({IDC_MAIN_BRAKE_LABEL, IDC_MAIN_BRAKE_BUTTON, IDC_MAIN_BRAKE_LED, IDC_MAIN_POSITION_LABEL,
                  IDC_MAIN_POSITION, IDC_MAIN_POSITION_UNIT, IDC_MAIN_SPEED_LABEL, IDC_MAIN_SPEED,
                  IDC_MAIN_SPEED_UNIT},
                 false);
            show({IDC_MAIN_XUL_PICTURE, IDC_MAIN_STATE_LABEL, IDC_MAIN_STATE}, true);
            l.pictures[IDC_MAIN_XUL_PICTURE] = kXulImage;
            l.captions[IDC_MAIN_ENABLE_LABEL] = "Xul enable:";
            l.captions[IDC_MAIN_LOOP_LABEL] = "ControlMode";
            l.captions[IDC_MAIN_STATE_LABEL] = "Status:";
            show({IDC_SUPPLY_AVG_LABEL, IDC_SUPPLY_AVG, IDC_SUPPLY_AVG1_LABEL, IDC_SUPPLY_AVG1,
                  IDC_SUPPLY_AVG2_LABEL, IDC_SUPPLY_AVG2, IDC_SUPPLY_RMS_LABEL, IDC_SUPPLY_RMS},
                 true);
            l.captions[IDC_SUPPLY_AVG_LABEL] = "VoutRms:";
            l.captions[IDC_SUPPLY_AVG1_LABEL] = "Fout:";
            l.captions[IDC_SUPPLY_AVG2_LABEL] = "IeccAltnRms:";
            l.captions[IDC_SUPPLY_RMS_LABEL] = "Vaux:";
            // The numbers are positions in kSupplyRows: 1 is AVG, 4 is AVG1, 6 is AVG2 and 2 is
            // RMS. Reordering that table would put these units on the wrong rows.
            for (const auto& [unit, text] :
                 {std::pair<int, const char*>{1, "V"}, {4, "Hz"}, {6, "A"}, {2, "V"}})
                l.captions[IDC_SUPPLY_UNIT_FIRST + unit] = text;
            break;
        case DriveFamily::Supply:
            show(servoRows, false);
            // The general state and PLC fields go off here, as this family has its own status row
            // among the supply rows.
            show({IDC_MAIN_STATE_LABEL, IDC_MAIN_STATE, IDC_MAIN_PLC_LABEL, IDC_MAIN_PLC}, false);
            show({IDC_MAIN_SUPPLY_PICTURE}, true);
            l.pictures[IDC_MAIN_SUPPLY_PICTURE] =
                twoChannels ? kSupplyTwoChannelsImage : kSupplyOneChannelImage;
            // With one channel the four ch1 and ch2 rows stay hidden; the other rows are shown
            // either way.
            for (const SupplyRow& row : kSupplyRows)
                show({row.label, row.value}, !row.secondChannel || twoChannels);
            break;
    }
    return l;
}

// The read's own code is judged before the group's. A read code of 0 is not enough: if the group's
// execution failed, the cell still counts as a read error.
uint8_t FirstReadStatus(int executeCode, int32_t readCode) {
    if (readCode == kReadNotExecuted) return drive::kCellReadError;
    if (readCode != 0) return drive::ReadStatus(readCode);
    return executeCode != 0 ? drive::kCellReadError : drive::kCellValid;
}

// The two conditions are tested independently, and a remembered answer matters only while its
// condition holds. A width of exactly 800 is not small.
ScreenCheck CheckScreen(double contentScale, int screenWidth, uint32_t largeFonts, uint32_t smallScreen) {
    ScreenCheck check;
    if (contentScale > 1.0) {
        if (largeFonts == kRememberedNo) check.closeAtOnce = true;
        if (largeFonts == kNotRemembered) check.ask.push_back(ScreenQuestion::LargeFonts);
    }
    if (screenWidth < 800) {
        if (smallScreen == kRememberedNo) check.closeAtOnce = true;
        if (smallScreen == kNotRemembered) check.ask.push_back(ScreenQuestion::SmallScreen);
    }
    // A remembered "no" to one question makes the other pointless. With scale 1.25, width 640, no
    // answer on fonts and "no" on the small screen, the fonts question is queued and then dropped.
    if (check.closeAtOnce) check.ask.clear();
    return check;
}

std::string ShowVariableText(const drive::CUnitConversion& units, const std::string& unitKey, double value,
                             int decimals) {
    static const std::pair<const char*, int> kQuantities[] = {
        {"VelocityUnits", drive::CUnitConversion::kVelocity},
        {"AccelerationUnits", drive::CUnitConversion::kAcceleration},
        {"PositionUnits", drive::CUnitConversion::kPosition},
        {"TorqueUnits", drive::CUnitConversion::kTorque}};
    // For a key in the table the unit conversion writes the text and decimals is ignored; any
    // other key, an empty one included, falls through to plain formatting.
    for (const auto& [key, quantity] : kQuantities) {
        if (unitKey != key) continue;
        std::string text;
        units.FormatValue(quantity, text, value);
        return text;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string IoPointLabel(int point, const std::string& functionText, int32_t hardwareRevision,
                         uint32_t hardwareCode) {
    // This fixed label wins over functionText even when that is not empty.
    if (point == 6 && hardwareRevision == 0 && hardwareCode == 111) return "Enable";
    return functionText;
}

// Binary search for the width: a wider line never needs more lines, so the fitting widths form one
// unbroken upper range. Words 30, 20 and 40 with space 5 on two lines give 55, which holds 30 + 5
// + 20, with 40 on the second line.
int WrappedWidth(const std::vector<int>& words, int space, int lines) {
    if (words.empty()) return 0;
    const auto linesAt = [&](int width) {
        int count = 1;
        // Starting at minus one space cancels the space added before the first word. A negative
        // line also marks it as still empty, so no break is made before the first word.
        int line = -space;
        for (const int word : words) {
            if (line + space + word > width && line >= 0) {
                ++count;
                line = word;
            } else {
                line += space + word;
            }
        }
        return count;
    };
    // Words are not split, so no width under the widest one can do. The upper bound is the whole
    // text on one line, which fits any line count.
    int low = *std::max_element(words.begin(), words.end());
    int high = -space;
    for (const int word : words) high += space + word;
    while (low < high) {
        const int middle = (low + high) / 2;
        // A line count of zero or less is treated as one.
        if (linesAt(middle) <= std::max(lines, 1))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Shares the room through a common level. Columns (least, whole) of (20, 40), (30, 90) and (30,
// 100) want 230; in a room of 180 the level is 70 and the pitches are 40, 70 and 70. A room of 181
// gives the same, because level 71 would need 182; the spare unit is left over.
std::vector<int> IoColumnPitches(const std::vector<IoColumnWidth>& columns, int room) {
    std::vector<int> pitches;
    if (columns.empty()) return pitches;
    int wanted = 0;
    for (const IoColumnWidth& c : columns) {
        pitches.push_back(std::max(c.least, c.whole));
        wanted += pitches.back();
    }
    if (wanted <= room) return pitches;
    // One level for all: a column takes the level, within its least and its whole width. The
    // highest level whose row still fits the room.
    const auto width = [&](int level) {
        int sum = 0;
        // std::clamp requires its lower bound not to exceed the upper one, hence the max for a
        // column whose whole is under its least.
        for (size_t i = 0; i < columns.size(); ++i)
            sum += std::clamp(level, columns[i].least, std::max(columns[i].least, columns[i].whole));
        return sum;
    };
    // Level 0 stands for every column at its least. If even that is wider than the room, the
    // search ends here and the least widths are returned.
    int low = 0;
    int high = *std::max_element(pitches.begin(), pitches.end());
    while (low < high) {
        // Rounding up is needed because low = middle must make progress: rounded down, a gap of
        // one between low and high would loop forever.
        const int middle = (low + high + 1) / 2;
        if (width(middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    for (size_t i = 0; i < columns.size(); ++i)
        pitches[i] = std::clamp(low, columns[i].least, std::max(columns[i].least, columns[i].whole));
    return pitches;
}

// A value other than 0 or 1 gives the same empty text as an unreadable cell.
std::string PlcStateText(const CellView& cell) {
    if (!cell.Valid()) return "";
    if (cell.value == 0) return "Stopped";
    if (cell.value == 1) return "Running";
    return "";
}

// The cell value is unsigned, so no negative text can result; 235 gives "23.5".
std::string SupplyTenths(const CellView& cell) {
    return cell.Valid() ? Printf("%.01f", cell.value * 0.1) : "";
}

// Integer division drops the remainder instead of rounding: 2999 gives "2", and anything under
// 1000 gives "0".
std::string FaultLockSeconds(const CellView& cell) {
    return cell.Valid() ? std::to_string(cell.value / 1000) : "";
}

}  // namespace app
