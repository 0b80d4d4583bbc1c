/*
 * Simulates a motor drive in memory: the variables of a loaded description hold bytes, and
 * accesses, state changes and system commands act on them. Build binds known variable names to
 * roles, and reads and writes by name, Modbus address or bus object all end in ReadLocked or
 * WriteLocked. These first call Advance, which fires the timed changes that have fallen due in the
 * order of their times, so the model moves on when it is asked, without a thread of its own. The
 * public entry points take mutex_, and the helpers beneath them expect it held and must not lock
 * again. Times are microseconds since construction.
 */
#include "tools/drivesim/SimDriveModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>

namespace drivesim {

namespace {

// The variables the behaviour is bound to, by name.
enum Role : int {
    // Zero means that no behaviour is bound. Real roles start at 1, so the loops over the roles
    // begin there and the empty first entry of kRoleNames is not compared with a variable's name.
    kPlain = 0,
    kControlword,
    kStatusword,
    kMode,
    kModeDisplay,
    kHardwareEnable,
    kInputs,
    kPosition,
    kVelocity,
    kCurrent,
    kDcBus,
    kTemperature,
    // The four analog roles must stay consecutive, because IsWaveRole tests them as a range from
    // kAnalog0 to kAnalog3.
    kAnalog0,
    kAnalog1,
    kAnalog2,
    kAnalog3,
    kDynamicWarning,
    kWarning,
    kDynamicAlarm,
    kAlarm,
    kAccessError,
    kCommand,
    kCommandStatus,
    kCommandError,
    kWatchdog,
    kForcing,
    kEeprom,
    kEepromStatus,
    kTuning,
    kPlcStatus,
    kPlcCommand,
    kChannels,
    // The four channel roles must stay consecutive and in this order: Arm reaches channel k as
    // kChannel1 + k, and OnWrite turns the role back into a channel number by subtracting
    // kChannel1.
    kChannel1,
    kChannel2,
    kChannel3,
    kChannel4,
    kScanTime,
    kTriggerStatus,
    kMaxBuffer,
    kPrescaler,
    kPretrigger,
    kCaptureError,
    kTriggerLevel,
    kTriggerSlope,
    // These four must stay consecutive too: BytesOf works out the buffer number as role - kBuffer1
    // + 1, so kBuffer3 asks CaptureBuffer for number 3.
    kBuffer1,
    kBuffer2,
    kBuffer3,
    kBuffer4,
    kOffset,
    // The order of the three area roles is the index into areas_, and AnswerVm uses the same index
    // as the area number in its messages. Swapping two of them would exchange what the two ways of
    // access reach.
    kAreaAbs,
    kAreaGlobal,
    kAreaRetain,
    kRoleCount
};

// Indexed by Role, so a new role needs its name at the same position here. A name left out would
// shift the ones after it and leave a null pointer at the end, which Build would then compare with
// a std::string.
const char* const kRoleNames[kRoleCount] = {
    "",
    "controlword",
    "statusword",
    "ModeOfOperation",
    "ModeOfOperationDisplay",
    "TestEnableHw",
    "PhisicalDigitalInputStatus",
    "ActualPosition",
    "ActualVelocity",
    "CurrentActual",
    "DcBusVoltage",
    "MotorTemperature",
    "AnalogInput0",
    "AnalogInput1",
    "AnalogInput2",
    "AnalogInput3",
    "DriveDynamicWarning",
    "DriveWarning",
    "DriveDynamicAlarm",
    "DriveAlarm",
    "ModbusError",
    "SystemManagerCommand",
    "SystemManagerStatus",
    "SystemManagerError",
    "ResetWatchDogTimeOut",
    "SystemManagerEnableForcing",
    "GestEEprom",
    "EEpromCommandStatus",
    "TuningRegulatorCommand",
    "vm_StatusRunStop",
    "vm_CommandRunStop",
    "Numero_Canali",
    "Indir_canale_1",
    "Indir_canale_2",
    "Indir_canale_3",
    "Indir_canale_4",
    "Logger_Scan_Time",
    "Trigger_Status",
    "MaxBufferDimension",
    "Prescaler_buffer",
    "Pretrigger_Value",
    "Cod_err_iniz_osc",
    "Trigger_value",
    "Pendenza_trigger",
    "Buffer_1",
    "Buffer_2",
    "Buffer_3",
    "Buffer_4",
    "offset",
    "RW_Abs",
    "RW_Global_AREA",
    "RW_Retain_AREA",
};

// Values the drive leaves the factory with; every other variable starts at 0.
struct Initial {
    const char* name;
    int64_t value;
};
// Build uses an entry only where the description has a variable of that name with 1 to 4 bytes,
// and passes over the rest, so one table serves descriptions with different variables. Encode cuts
// the value to the variable's size: 0x00020192 in a two-byte variable would leave 0x0192.
const Initial kInitialValues[] = {
    {"ModeOfOperation", 1},
    {"ModeOfOperationDisplay", 1},
    {"TestEnableHw", 1},
    {"BrakeType", 1},
    {"device_type", 0x00020192},
    {"rd_hw_rev", 3},
    {"System.Info.SerialNumber", 20240017},
    {"DiagHistoryMaxMsg", 32},
    {"VelocityUnit", 1},
    {"PositionResolution", 10000},
    {"HoldCurrent", 50},
    {"RatedCurrent", 6000},
    {"MaxVelocity", 100000},
    {"MaxCurrent", 12000},
    {"KP_IQ", 1200},
    {"KI_IQ", 300},
    {"KP_High_Speed", 800},
    {"KI_High_Speed", 40},
    {"KP_High_Position", 25},
    {"Estimated_Inertia", 150},
    {"CurrentLoopPeriod", 62},
    {"DigitalInput6Function", 6},
    {"DigitalOutput0Function", 2},
    {"DigitalOutput1Function", 3},
    {"DigitalOutput3Function", 4},
    {"vm_StatusRunStop", 1},
    {"fw_flash_state", 2},
    {"Numero_Canali", 1},
    {"Indir_canale_1", 1},
    {"Logger_Scan_Time", 50},
    {"MaxBufferDimension", 4096},
    {"Prescaler_buffer", 1},
    {"Pretrigger_Value", 10},
    {"Pendenza_trigger", 1},
    // ---- control mode, limits and homing ----
    {"QuickStopDeceleration", 200000},
    {"QuickStopConfiguration", 2},
    {"ProfileAcceleration", 50000},
    {"ProfileDeceleration", 50000},
    {"ProfileVelocity", 20000},
    {"EndProfileVelocity", 100},
    {"MaxTorque", 3000},
    {"PositiveTorqueLimitValue", 2500},
    {"NegativeTorqueLimitValue", 2500},
    {"ActualTorqueLimit", 2500},
    {"ActualTorqueLimitN", 2500},
    {"I2tTimeLimit", 1000},
    {"I2tThreshold", 80},
    {"I2tMaxVal", 100},
    {"MaxProfileVelocity", 100000},
    {"MaxProfileAcceleration", 1000000},
    {"MaxProfileDeceleration", 1000000},
    {"MaxMotorSpeed", 3000},
    {"MaxPositionLimit", 1000000},
    {"MinPositionLimit", -1000000},
    {"FollowingErrorFault", 10000},
    {"FollowingErrorWarning", 5000},
    {"FollowingErrorTimeOut", 10},
    {"PositionWindowValue", 100},
    {"PositionWindowTimeOut", 5},
    {"WindowVelocity", 500},
    {"WindowVelocityTimeOut", 5},
    {"ThresholdVelocity", 200},
    {"ThresholdVelocityTimeOut", 5},
    {"HomingVelocitySearchSwitch", 10000},
    {"HomingVelocitySearchZero", 1000},
    {"HomingAcceleration", 100000},
    // ---- the analog reference of the classic layout, the integrated motor's axis ----
    {"AIVMaxLevel", 10000},
    {"AIV0Zona", 50},
    {"AITMaxValue", 1000},
    {"Axis.TorqueAbsoluteLimit", 3000},
    {"Axis.TorquePositiveLimit", 2500},
    {"Axis.TorqueNegativeLimit", 2500},
    {"Axis.ActualTorquePositiveLimit", 2500},
    {"Axis.ActualTorqueNegativeLimit", 2500},
    {"Axis.ProfileMaxVelocity", 100000},
    {"Axis.MaxVelocity", 120000},
    {"Axis.ProfileMaxAcceleration", 1000000},
    {"Axis.ProfileMaxDeceleration", 1000000},
    {"Axis.PositionMaxLimit", 1000000},
    {"Axis.PositionMinLimit", -1000000},
    {"Axis.FaultFollowingErrorWindow", 10000},
    {"Axis.WarningFollowingErrorWindow", 5000},
    {"Axis.FollowingErrorTimeout", 10},
    {"Axis.TargetPositionWindow", 100},
    {"Axis.TargetPositionWindowTime", 5},
    {"Axis.TargetVelocityWindow", 500},
    {"Axis.TargetVelocityWindowTime", 5},
    {"Axis.ZeroVelocityWindow", 200},
    {"Axis.ZeroVelocityWindowTime", 5},
    {"Axis.Gear.TargetRatioNumerator", 1},
    {"Axis.Gear.TargetRatioDenominator", 1},
    // ---- drive-program identity: 15/03/2026 10:30:00 ----
    {"PE_data_key", 0xCB9E93A8},
    // ---- motion tests: no phasing test yet, an absolute multi-turn sensor with Hall lines ----
    {"SensorPhasingAngleError", -2147483648LL},
    {"Motor.Feedback.Phasing.Test.Error", -2147483648LL},
    {"EncoderIncrements", 10000},
    {"SensorResolutionExtern", 10000},
    {"PulseAlignWindow", 50},
    {"PulseAlignWindowExtern", 50},
    {"Axis.Resolution", 10000},
    {"Motor.Feedback.Absolute.Type", 1},
    {"Motor.Feedback.Absolute.CountingMode", 1},
    {"Motor.Feedback.Absolute.RangeMinPosition", -5000000},
    {"Motor.Feedback.Absolute.RangeMaxPosition", 5000000},
    {"Motor.Feedback.SensorCode", 3000},
    {"Motor.Feedback.Resolution", 4096},
    {"Motor.Feedback.HallSensors.TransitionValidationWindow", 150},
    {"Motor.Feedback.HallSensors.SequenceCode", 1},
    {"Motorsensor", 1},
    // ---- the motor the drive holds: a rotary servo motor with brake (classic), the integrated
    // motor's own (its power stage and the ratings it applies) ----
    {"Inertia", 12},
    {"Inductance", 450},
    {"Resistance", 1200},
    {"PeakCurrent", 900},
    {"DriveRatedCurrent", 600},
    {"DrivePeakCurrent", 1200},
    {"DriveMaxSupplyVoltage", 560},
    {"NPoli", 8},
    {"MotorPeakCurrent", 960},
    {"TorqueConstant", 450},
    {"CoggingTorque", 20},
    {"RatedSpeed", 3000},
    {"FaultTemperatureThrs", 120},
    {"SensorFaultTemperatureThrs", 1000},
    {"MotorTemperatureSensorType", 1},
    {"MotorFaultTemperatureThrsOhm", 1000},
    {"BrakeDelayTime", 80},
    {"BrakeResponseTime", 40},
    {"HoldTorque", 120},
    {"DetentTorque", 5},
    {"LimitCurrent", 300},
    {"LimitCurrDelay", 500},
    {"CurrentSelector", 1},
    {"Motor.Type", 1},
    {"Motor.Poles", 8},
    {"Motor.RatedCurrent", 250},
    {"Motor.MaxCurrent", 500},
    {"Motor.Inertia", 120},
    {"Motor.Inductance", 450},
    {"Motor.Resistance", 1200},
    {"Motor.TorqueConstant", 450},
    {"Motor.RatedTorque", 110},
    {"Motor.MaxTorque", 220},
    {"Motor.RatedSpeed", 3000},
    {"Motor.MaxSpeed", 4000},
    {"Motor.MaxDcVoltage", 560},
    {"Motor.I2T.TimeLimit", 30},
    {"Motor.TemperatureSensor.Type", 1},
    {"Motor.TemperatureSensor.OverTemperatureFaultThreshold", 1200},
    {"System.Info.PowerSize.RatedCurrent", 600},
    {"System.Info.PowerSize.MaxCurrent", 1800},
    {"System.Info.PowerSize.RatedVoltage", 2300},
    {"Motor.AppliedRatedCurrent", 250},
    {"Motor.AppliedMaxCurrent", 500},
    {"Motor.AppliedRatedTorque", 11},
    {"Motor.AppliedMaxTorque", 22},
};
struct InitialText {
    const char* name;
    const char* text;
};
// For variables longer than four bytes. Build turns each entry into a std::string from a plain
// char pointer, so an entry ends at its first zero byte, and raw bytes listed here must not
// contain one.
const InitialText kInitialTexts[] = {
    {"UserDriveName", "Simulated drive"},
    {"ProductOrderCode", "SIM-1234-12A"},
    {"MotorGuid", "\x5A\x31\x7C\x02\x9E\x44\x4B\x10\xA2\x6D\x13\x57\x9B\xDF\x20\x41"},
    // 7d3c1a52-0b4e-4c1f-9a2e-5f60718293a4, the database's "JM 40".
    {"Motor.Guid", "\x52\x1A\x3C\x7D\x4E\x0B\x1F\x4C\x9A\x2E\x5F\x60\x71\x82\x93\xA4"},
    // ---- drive-program identity ----
    {"PE_user_program_name", "Demo axis program"},
};

// Goes into the command error variable when the written number belongs to no command of the
// description.
constexpr uint32_t kErrorUnknownCommand = 1;
// Goes into the command error variable when a command with a watchdog was not refreshed in time.
// EndCommand then skips the command's effect.
constexpr uint32_t kErrorWatchdog = 30;
constexpr uint16_t kHardwareEnableBit = 22;
// Size of each of the three memory areas. It also bounds the offset variable, which therefore
// takes 0 to 65535.
constexpr size_t kAreaBytes = 0x10000;
constexpr double kMoveAmplitude = 50000.0;  // inc/s
constexpr double kMovePeriodS = 4.0;
constexpr double kCurrentAmplitude = 1500.0;  // mA

// "fw_flash_state": the boot loader waits for a firmware image, or the firmware runs.
constexpr int64_t kFlashBootLoader = 1, kFlashFirmwareRunning = 2;

// Milliseconds to the microseconds the model counts in. The widening comes before the
// multiplication, so that 3000000 ms becomes 3000000000 µs instead of overflowing an int.
int64_t Ms(int ms) {
    return static_cast<int64_t>(ms) * 1000;
}

// A sine between -1 and 1 with t in microseconds but the period in seconds. With a period of 3.0,
// t = 750000 is a quarter of the way round and gives 1.
double Wave(int64_t t, double periodS) {
    return std::sin(2.0 * std::numbers::pi * static_cast<double>(t) / (periodS * 1e6));
}

// Roles whose value is computed from the time by LiveValue instead of being read from ram.
// BytesOf, SignalAt and Latch all ask here, so a role added to this list also needs a case in
// LiveValue, which otherwise returns 0 for it.
bool IsWaveRole(int role) {
    return role == kPosition || role == kVelocity || role == kCurrent || role == kDcBus ||
           role == kTemperature || (role >= kAnalog0 && role <= kAnalog3) || role == kInputs;
}

}  // namespace

const char* RefusalName(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return "ok";
        case Refusal::NoObject:
            return "no-object";
        case Refusal::ReadOnly:
            return "read-only";
        case Refusal::WriteOnly:
            return "write-only";
        case Refusal::Range:
            return "range";
        case Refusal::Length:
            return "length";
        case Refusal::Busy:
            return "busy";
        case Refusal::Refused:
            return "refused";
        case Refusal::WrongState:
            return "wrong-state";
        case Refusal::Silent:
            return "silent";
    }
    // Reached by a value outside the enumeration. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point at a newly added one.
    return "refused";
}

// One log line made of the name, what was written and the outcome. A number is printed in decimal,
// while other data is printed in hex, so the bytes 01 A0 FF read 0x01a0ff and an empty write reads
// 0x.
std::string SimWrite::Line() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = name + " ";
    if (value) {
        text += std::to_string(*value);
    } else if (size > bytes.size()) {
        // LogWrite keeps no more than the first 64 bytes but the full size. A longer write is
        // therefore shown by its length, such as bytes:4096, instead of by hex that would look
        // complete.
        text += "bytes:" + std::to_string(size);
    } else {
        text += "0x";
        for (uint8_t b : bytes) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    }
    return text + " " + RefusalName(refusal);
}

// Translates an outcome for the SDO wire. Refused and Silent share the general abort code, so a
// caller that must send no answer at all has to test for Silent before it comes here.
uint32_t SdoAbortOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return 0;
        case Refusal::NoObject:
            return 0x06020000;
        case Refusal::ReadOnly:
            return 0x06010002;
        case Refusal::WriteOnly:
            return 0x06010001;
        case Refusal::Range:
            return 0x06090030;
        case Refusal::Length:
            return 0x06070010;
        case Refusal::Busy:
            return 0x08000020;
        case Refusal::WrongState:
            return 0x08000022;
        case Refusal::Refused:
        case Refusal::Silent:
            return 0x08000000;
    }
    return 0x08000000;
}

// Translates an outcome for the Modbus wire, which knows fewer reasons. A write-only variable
// counts as an illegal address, a wrong range or length as an illegal value, and ReadOnly,
// Refused, WrongState and Silent fall to 4, device failure.
uint8_t ModbusExceptionOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return 0;
        case Refusal::NoObject:
        case Refusal::WriteOnly:
            return 2;
        case Refusal::Range:
        case Refusal::Length:
            return 3;
        case Refusal::Busy:
            return 6;
        default:
            return 4;
    }
}

// The number Refuse leaves in the access error variable. None and Silent give 0, but Refuse does
// not store for these two, so the 0 does not wipe out an earlier error.
uint16_t DriveErrorOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
        case Refusal::Silent:
            return 0;
        case Refusal::NoObject:
        case Refusal::WriteOnly:
            return 1;
        case Refusal::ReadOnly:
            return 2;
        case Refusal::Range:
            return 3;
        case Refusal::Refused:
            return 4;
        case Refusal::WrongState:
            return 5;
        case Refusal::Busy:
            return 6;
        case Refusal::Length:
            return 7;
    }
    return 0;
}

// Taking the clock's reading as origin makes Now start at 0. The memory areas are sized here and
// not in Build, so loading another description leaves their contents as they are.
SimDriveModel::SimDriveModel(platform::Clock& clock) : clock_(clock), origin_(clock.NowUs()) {
    roles_.assign(kRoleCount, std::nullopt);
    for (auto& area : areas_) area.assign(kAreaBytes, 0);
}

// The model owns the write log opened by Apply and closes it here.
SimDriveModel::~SimDriveModel() {
    if (writeLog_) std::fclose(writeLog_);
}

// The waves, the input toggling and the silentAfterMs switch all count from the construction of
// the model, not from a load or a restart.
int64_t SimDriveModel::Now() const {
    return clock_.NowUs() - origin_;
}

// The file is parsed into a local description before the lock is taken, so a parse that fails
// leaves the description in use untouched and other threads are not held up meanwhile.
bool SimDriveModel::Load(const std::filesystem::path& file, std::string* error) {
    SimDescription description;
    if (!description.Load(file, error)) return false;
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
    return Build(error);
}

bool SimDriveModel::LoadText(std::string_view text, std::string* error) {
    SimDescription description;
    if (!description.LoadText(text, error)) return false;
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
    return Build(error);
}

// Called with mutex_ held. It creates one Var per described variable and the ways to find it: by
// role, name, Modbus address and bus key. Each Var points into description_.variables, so that
// vector must not change without a new Build. Values are laid down in layers, the later winning:
// built-in numbers, the stepper's run current, the description's own values, then the texts.
bool SimDriveModel::Build(std::string* error) {
    vars_.clear();
    byName_.clear();
    registers_.clear();
    objectsAt_.clear();
    byBusKey_.clear();
    roles_.assign(kRoleCount, std::nullopt);
    for (const SimVariable& d : description_.variables) {
        Var v;
        v.desc = &d;
        for (int r = 1; r < kRoleCount; ++r)
            if (d.name == kRoleNames[r]) v.role = r;
        const size_t index = vars_.size();
        if (v.role != kPlain) roles_[static_cast<size_t>(v.role)] = index;
        // A capture buffer returns as many bytes as the capture has, and none before it is
        // complete, which a variable of fixed size could not express.
        if (v.role >= kBuffer1 && v.role <= kBuffer4 && d.size != 0) {
            if (error) *error = "'" + d.name + "' must be a domain (size 0)";
            return false;
        }
        v.ram.assign(d.size, 0);
        byName_[d.name] = index;
        if (d.modbusAddress) {
            if (d.size >= 1 && d.size <= 4) {
                // A value of 1 or 2 bytes takes one 16-bit register, one of 3 or 4 bytes takes
                // two, with the low word first. A 4-byte variable at address 100 is entered at 100
                // as word 0 and at 101 as word 1.
                registers_[*d.modbusAddress] = {index, 0};
                if (d.size > 2) registers_[static_cast<uint16_t>(*d.modbusAddress + 1)] = {index, 1};
            } else {
                // Domains (size 0) and values longer than four bytes are not split into registers.
                // They are reached as whole objects through ReadAt and WriteAt.
                objectsAt_[*d.modbusAddress] = index;
            }
        }
        if (d.busKey) byBusKey_[*d.busKey] = index;
        vars_.push_back(std::move(v));
    }
    for (const Initial& i : kInitialValues)
        if (auto index = Index(i.name);
            index && vars_[*index].desc->size >= 1 && vars_[*index].desc->size <= 4)
            vars_[*index].ram = Encode(vars_[*index], i.value);
    // A stepper's run current counts hundredths of an ampere (the servo drive's rated current
    // another unit): 3.00 A, within the drive's own 6.00 A.
    if (const auto index = Index("RatedCurrent"); description_.className == "stepper" && index &&
                                                  vars_[*index].desc->size >= 1 &&
                                                  vars_[*index].desc->size <= 4)
        vars_[*index].ram = Encode(vars_[*index], 300);
    // A description's own factory values come after the built-in ones.
    for (Var& v : vars_)
        if (v.desc->initial && v.desc->size >= 1 && v.desc->size <= 4) v.ram = Encode(v, *v.desc->initial);
    for (const InitialText& i : kInitialTexts)
        if (auto index = Index(i.name); index && vars_[*index].desc->size > 4) {
            Var& v = vars_[*index];
            std::string text(i.text);
            // A stepper drive holds the database's "Default stepper"
            // (4adba9a8-8eb1-4ceb-9b44-db306fdbad84), not a servo motor.
            if (description_.className == "stepper" && std::string(i.name) == "MotorGuid")
                text = "\xA8\xA9\xDB\x4A\xB1\x8E\xEB\x4C\x9B\x44\xDB\x30\x6F\xDB\xAD\x84";
            // A text longer than the variable is cut, and a shorter one leaves zeros behind it
            // because ram was filled with zeros above.
            std::copy_n(text.begin(), std::min<size_t>(text.size(), v.ram.size()), v.ram.begin());
        }
    // ram is what accesses see, eeprom is what a restart loads into the settings, and factory is
    // what a restore brings back. The three start out equal, so this line has to follow the last
    // change to ram.
    for (Var& v : vars_) v.eeprom = v.factory = v.ram;
    state_ = cia402::kSwitchOnDisabled;
    return true;
}

// A role without a variable is no error, since Get then yields 0 and Put does nothing. This list
// tells the caller which behaviour has no variable to show itself in.
std::vector<std::string> SimDriveModel::MissingNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> missing;
    for (int r = 1; r < kRoleCount; ++r)
        if (!roles_[static_cast<size_t>(r)]) missing.emplace_back(kRoleNames[r]);
    return missing;
}

// Parses into a fresh set, and the && keeps a text that does not parse from changing anything in
// the model.
bool SimDriveModel::ApplySwitch(const std::string& text, std::string* error) {
    SimSwitches switches;
    return ParseSwitch(text, switches, error) && Apply(switches, error);
}

// Merges a set of switches into those in force: names are added to sets and maps, flags can be
// turned on but not off, and an optional value replaces the old one only when it is given. The
// command names are checked first, before switches_ is touched.
bool SimDriveModel::Apply(const SimSwitches& s, std::string* error) {
    std::lock_guard lock(mutex_);
    const int64_t now = Now();
    // Events that were due before now still play out under the old switches.
    Advance(now);
    // Commands named by a switch must exist, so that a typing error does not pass unnoticed.
    auto known = [&](const std::string& name) {
        // These two are variables and not system commands, but the tables are looked up under
        // their names as well: OnWrite asks the hang table for both, and the fail table for the
        // permanent memory one.
        if (name == kRoleNames[kTuning] || name == kRoleNames[kEeprom]) return true;
        for (const SimCommand& c : description_.commands)
            if (Matches(name, c)) return true;
        if (error) *error = "no system command '" + name + "' in the description";
        return false;
    };
    for (const auto* table : {&s.refuse, &s.refuseAlways, &s.fail})
        for (const auto& [name, code] : *table)
            if (!known(name)) return false;
    for (const std::string& name : s.hang)
        if (!known(name)) return false;
    // An empty text stands for the description's first command, so there is no name to check.
    if (s.busy && !s.busy->empty() && !known(*s.busy)) return false;
    // An empty text stands for all commands here, as StartCommand reads it, so there is nothing to
    // look up either.
    if (s.noWaitStatus && !s.noWaitStatus->empty() && !known(*s.noWaitStatus)) return false;
    if (s.busy && description_.commands.empty()) {
        if (error) *error = "the description has no system command to be busy with";
        return false;
    }

    // ---- parameter file import ----
    for (const std::string& name : s.refuseWrite) {
        if (!Index(name)) {
            if (error) *error = "no variable '" + name + "' in the description";
            return false;
        }
    }
    for (const auto& [name, values] : s.refuseWriteValues) {
        const auto index = Index(name);
        if (!index) {
            if (error) *error = "no variable '" + name + "' in the description";
            return false;
        }
        if (vars_[*index].desc->size < 1 || vars_[*index].desc->size > 4) {
            if (error) *error = "'" + name + "' holds no number: refuse-write=NAME:VALUE needs one";
            return false;
        }
    }
    for (const std::string& name : s.handSet) {
        if (!Index(name)) {
            if (error) *error = "no variable '" + name + "' in the description";
            return false;
        }
    }
    for (const std::string& name : s.refuseRead) {
        if (!Index(name)) {
            if (error) *error = "no variable '" + name + "' in the description";
            return false;
        }
    }
    if (s.writeLog) {
        // Emptied, then appended to: drives of one map share the file line by line.
        std::FILE* file = std::fopen(s.writeLog->c_str(), "w");
        // Reopening with a null name keeps the file and changes the mode. In append mode every
        // line goes to the current end, so several streams on one file do not overwrite each
        // other. If it fails, freopen has closed the stream already, and it must not be closed
        // again.
        if (file) file = std::freopen(nullptr, "a", file);
        if (!file) {
            if (error) *error = "cannot write the write log '" + *s.writeLog + "'";
            return false;
        }
        // The old log is closed once the new one is open, so a path that cannot be written leaves
        // the logging as it was.
        if (writeLog_) std::fclose(writeLog_);
        writeLog_ = file;
        switches_.writeLog = s.writeLog;
    }
    switches_.refuseWrite.insert(s.refuseWrite.begin(), s.refuseWrite.end());
    for (const auto& [name, values] : s.refuseWriteValues)
        switches_.refuseWriteValues[name].insert(values.begin(), values.end());
    switches_.refuseRead.insert(s.refuseRead.begin(), s.refuseRead.end());
    for (const auto& [name, ms] : s.slowWrite) {
        if (!Index(name)) {
            if (error) *error = "no variable '" + name + "' in the description";
            return false;
        }
        switches_.slowWrite[name] = ms;
    }
    switches_.handSet.insert(s.handSet.begin(), s.handSet.end());
    for (const auto& [name, value] : s.initialValues) {
        const auto index = Index(name);
        // A longer variable takes the value's bytes, least significant first.
        if (!index || vars_[*index].desc->size < 1 || vars_[*index].desc->size > 8) {
            if (error) *error = "no variable '" + name + "' of 1 to 8 bytes in the description";
            return false;
        }
        // factory is left alone on purpose of the layers: a setting keeps this value over a
        // restart, which loads eeprom, but a factory restore brings the earlier value back.
        vars_[*index].ram = vars_[*index].eeprom = Encode(vars_[*index], value);
    }

    // Start and length are replaced as a pair. A new start without a length therefore means a
    // silence without end, and does not inherit the length given before.
    if (s.silentAfterMs) {
        switches_.silentAfterMs = s.silentAfterMs;
        switches_.silentForMs = s.silentForMs;
    }
    switches_.stuckState |= s.stuckState;
    switches_.modeStuck |= s.modeStuck;
    switches_.noSystemManager |= s.noSystemManager;
    if (s.noHardwareEnable) {
        switches_.noHardwareEnable = true;
        // The controlword handling reads this variable, so it is cleared at once. FinishRestart
        // clears it again, because reloading the variables would otherwise bring the enable back.
        Put(kHardwareEnable, 0);
    }
    for (const auto& [k, v] : s.refuse) switches_.refuse[k] = v;
    for (const auto& [k, v] : s.refuseAlways) switches_.refuseAlways[k] = v;
    for (const auto& [k, v] : s.fail) switches_.fail[k] = v;
    switches_.hang.insert(s.hang.begin(), s.hang.end());
    // Firmware download
    switches_.failFirmwareImage |= s.failFirmwareImage;
    switches_.refuseFirmwareKey |= s.refuseFirmwareKey;
    if (s.rebootSilentMs) switches_.rebootSilentMs = s.rebootSilentMs;
    if (s.slowImageMs) switches_.slowImageMs = s.slowImageMs;
    if (s.silentImageMs) {
        switches_.silentImageMs = s.silentImageMs;
        // ImageFrame starts the silence only while this is unset, so clearing it makes the silence
        // come once more.
        imageSilentEnd_.reset();
    }
    // The erase time and the two hold switches are taken over only together with an unpack time.
    // They are then replaced as they come, which also means that one left out is switched off
    // again.
    if (s.unpackMs) {
        timing_.unpackMs = static_cast<int>(*s.unpackMs);
        switches_.eraseMs = s.eraseMs;
        switches_.eraseHeld = s.eraseHeld;
        switches_.installHeld = s.installHeld;
    }
    if (s.inputs) switches_.inputs = s.inputs;
    if (s.uploadSilentMs) {
        // Given again, it comes again.
        switches_.uploadSilentMs = s.uploadSilentMs;
        uploadSilentEnd_.reset();
    }
    // Given again, it comes again.
    if (s.uploadRefused) uploadRefusalArmed_ = true;
    // ---- drive-program identity ----
    switches_.vmShortRecord |= s.vmShortRecord;
    // ---- motion ----
    switches_.noMove |= s.noMove;
    switches_.moveBackwards |= s.moveBackwards;
    switches_.endlessMove |= s.endlessMove;
    if (s.noWaitStatus) switches_.noWaitStatus = s.noWaitStatus;
    if (s.dropOffMidMoveMs) switches_.dropOffMidMoveMs = s.dropOffMidMoveMs;
    if (s.noAnswerMidMoveMs) {
        switches_.noAnswerMidMoveMs = s.noAnswerMidMoveMs;
        switches_.noAnswerMidMoveForMs = s.noAnswerMidMoveForMs;
    }
    // ---- tuning estimators ----
    if (s.fftSamples) switches_.fftSamples = s.fftSamples;
    // Diagnosis history
    if (s.diagMessages > 0) diagHistory_.AddNumbered(s.diagMessages);
    if (s.diagWrap) diagHistory_.Wrap();
    if (s.diagNewest) diagHistory_.SetNewestOverride(*s.diagNewest);
    if (s.diagMsgSize) diagHistory_.SetAnnouncedMsgSize(*s.diagMsgSize);
    if (s.eepromMs) {
        switches_.eepromMs = s.eepromMs;
        timing_.eepromMs = *s.eepromMs;
        // A restart takes two seconds on top of the time for the permanent memory, so 500 ms for
        // the memory makes a restart of 2500 ms.
        timing_.restartMs = 2000 + *s.eepromMs;
    }
    if (s.initialState) {
        const auto target = static_cast<cia402::State>(*s.initialState);
        if (target == cia402::kFaultReactionActive || target == cia402::kFault) {
            // An alarm needs a bit to show, so bit 0 is used when none was named. FaultLocked
            // enters the fault reaction state and sets its timer. If the fault state itself is
            // wanted, the lines below go there at once and drop the timer, which would otherwise
            // still fire.
            FaultLocked(s.faultBits ? s.faultBits : 1, false, now);
            if (target == cia402::kFault) {
                state_ = cia402::kFault;
                stateAt_.reset();
            }
        } else {
            SetState(target, now);
        }
    }
    // After an initial fault state this adds bits that are already set and leaves the state alone,
    // because FaultLocked does not restart a fault that is under way.
    if (s.faultBits) FaultLocked(s.faultBits, false, now);
    // ---- drive errors ----
    if (s.warningBits) {
        // The cause counts as still present, so a fault reset does not clear the warning. It goes
        // when ClearWarningCause is called for its bits.
        dynamicWarning_ |= s.warningBits;
        Put(kWarning, Get(kWarning) | s.warningBits);
        Put(kDynamicWarning, dynamicWarning_);
    }
    if (s.busy) {
        // Valid because an empty command list was turned away above. An empty text keeps this
        // first command, and otherwise the last one that matches takes its place.
        const SimCommand* command = &description_.commands.front();
        for (const SimCommand& c : description_.commands)
            if (!s.busy->empty() && Matches(*s.busy, c)) command = &c;
        // Busy with a command that never ends, whatever its watchdog says.
        Running r;
        r.command = command;
        r.endless = true;
        r.lastRefresh = now;
        running_ = r;
        Put(kCommand, command->value);
        Put(kCommandStatus, 1);
    }
    return true;
}

// A switch may name a command by its name or by its number, so for a command with the value 12 the
// text 12 matches as well.
bool SimDriveModel::Matches(const std::string& text, const SimCommand& command) const {
    if (text == command.name) return true;
    const auto value = ParseSimNumber(text);
    return value && *value == command.value;
}

// Gives the code of the first entry that names the command. The map is sorted by text, so when a
// table holds both the number and the name of one command, the number comes first, as digits sort
// before letters.
std::optional<uint32_t> SimDriveModel::CommandError(const std::map<std::string, uint32_t>& table,
                                                    const SimCommand& command) const {
    for (const auto& [name, code] : table)
        if (Matches(name, command)) return code;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Values

std::optional<size_t> SimDriveModel::Index(const std::string& name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

std::optional<size_t> SimDriveModel::RoleVar(int role) const {
    return roles_[static_cast<size_t>(role)];
}

// Puts the bytes together with the lowest first and, for a signed variable, extends the sign from
// the top byte. The signed bytes FE FF give 0xFFFE and then -2, while an unsigned variable reads
// 65534. From longer data the first eight bytes count.
int64_t SimDriveModel::Decode(const Var& v, const std::vector<uint8_t>& bytes) const {
    uint64_t raw = 0;
    const size_t n = std::min<size_t>(bytes.size(), 8);
    for (size_t i = 0; i < n; ++i) raw |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    // The test n < 8 keeps the shift below 64 bits, which C++ leaves undefined. Eight bytes fill
    // the number already and need no extension.
    if (v.desc->isSigned && n > 0 && n < 8 && (bytes[n - 1] & 0x80)) raw |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(raw);
}

// Writes the lowest byte first and cuts the value to the variable's size, so 300 in two bytes
// becomes 2C 01. Bytes beyond the eighth stay 0. Encoding and then decoding thus gives the value
// the variable really holds, which WriteReceived relies on.
std::vector<uint8_t> SimDriveModel::Encode(const Var& v, int64_t value) const {
    std::vector<uint8_t> out(v.desc->size);
    for (size_t i = 0; i < out.size() && i < 8; ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return out;
}

// Reads the stored bytes, not what BytesOf would compute, so for a wave role or the statusword
// this is not the value seen on the wire. A role without a variable reads 0.
int64_t SimDriveModel::Get(int role) const {
    const auto index = RoleVar(role);
    if (!index) return 0;
    return Decode(vars_[*index], vars_[*index].ram);
}

// Stores without rights, handlers or log, so it cannot set off OnWrite. A role whose variable is
// absent or does not hold 1 to 4 bytes is passed over, which spares the callers a check of the
// description.
void SimDriveModel::Put(int role, int64_t value) {
    const auto index = RoleVar(role);
    if (!index || vars_[*index].desc->size < 1 || vars_[*index].desc->size > 4) return;
    vars_[*index].ram = Encode(vars_[*index], value);
}

// Values that move by themselves, as functions of the time in µs since the drive started.
double SimDriveModel::LiveValue(int role, int64_t t) const {
    // In radians per microsecond, to match t.
    const double omega = 2.0 * std::numbers::pi / (kMovePeriodS * 1e6);
    // Negative means that the axis does not move. This covers a time before the start as well,
    // because a recording can ask for moments before the drive was enabled.
    const double moving = moveStart_ && t >= *moveStart_ ? static_cast<double>(t - *moveStart_) : -1.0;
    switch (role) {
        case kPosition:
            // While the axis is held, the motion code supplies the position. The sine motion below
            // is what an enabled drive does otherwise.
            if (axisHeld_) return AxisPosition(t);
            if (moving < 0) return position0_;
            // This is the integral of the velocity in the next case, so the two agree. 50000 * 4 /
            // (2π) is about 31831 increments, so the axis swings between position0_ and about
            // 63662 above it and is back every 4 seconds.
            return position0_ + kMoveAmplitude * kMovePeriodS / (2.0 * std::numbers::pi) *
                                    (1.0 - std::cos(omega * moving));
        case kVelocity:
            if (axisHeld_) return AxisVelocity(t);
            return moving < 0 ? 0.0 : kMoveAmplitude * std::sin(omega * moving);
        case kCurrent:
            // Standstill is handled apart, because copysign would return the full current for a
            // speed of 0. At other speeds the current has a fixed size and takes the sign of the
            // speed.
            if (axisHeld_)
                return AxisVelocity(t) == 0.0 ? 0.0 : std::copysign(kCurrentAmplitude, AxisVelocity(t));
            // Follows the acceleration, the derivative of the velocity's sine: greatest as the
            // move begins and zero at top speed.
            return moving < 0 ? 0.0 : kCurrentAmplitude * std::cos(omega * moving);
        case kDcBus:
            return 3250.0 + 15.0 * Wave(t, 3.0);
        case kTemperature:
            return 352.0 + 8.0 * Wave(t, 60.0);
        case kAnalog0:
            return 5000.0 * Wave(t, 2.0);
        case kAnalog1: {
            // A triangle over 5 seconds. At 1.25 s the phase is 0.25 and the value 5000, at 2.5 s
            // it peaks at 10000, and at 5 s it is back at 0.
            const double phase = std::fmod(static_cast<double>(t) / 5e6, 1.0);
            return 10000.0 * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
        }
        case kAnalog2:
            return 2500.0 + 500.0 * Wave(t, 0.5);
        case kAnalog3:
            return -3000.0 + 100.0 * Wave(t, 10.0);
        case kInputs: {
            // Without a fixed pattern, inputs 0 to 3 sit in bits 16 to 19 and toggle every 1, 2, 4
            // and 8 seconds. At 3 s, 3 / 1 and 3 / 2 are odd, so bits 16 and 17 are set and the
            // other two clear. CaptureEdge computes its edges from the same periods, so both must
            // change together.
            uint32_t bits = 0;
            if (switches_.inputs)
                bits = *switches_.inputs;
            else
                for (int i = 0; i < 4; ++i)
                    if ((t / (Ms(1000) << i)) & 1) bits |= 1u << (16 + i);
            // Added on top of a fixed pattern too, so a pattern need not contain the enable bit.
            if (!switches_.noHardwareEnable) bits |= 1u << kHardwareEnableBit;
            return static_cast<double>(bits);
        }
        default:
            return 0.0;
    }
}

double SimDriveModel::PositionAt(int64_t t) const {
    return LiveValue(kPosition, t);
}

// The value a recorded signal had at time t.
double SimDriveModel::SignalAt(int32_t code, int64_t t) const {
    // The first entry with this code decides. An unknown code, or one whose variable the
    // description lacks, records as 0.
    for (const SimScopeChannel& c : description_.scopeChannels) {
        if (c.code != code) continue;
        const auto index = Index(c.variable);
        if (!index) return 0.0;
        const Var& v = vars_[*index];
        double value = 0.0;
        // Wave roles are worked out for the time t, which lets a finished capture be computed
        // backwards. The other variables give what they hold at the moment of the call.
        if (IsWaveRole(v.role))
            value = LiveValue(v.role, t);
        else if (v.role == kStatusword)
            value = cia402::Statusword(state_, dynamicWarning_ != 0) | ProfileStatusBits();
        else
            value = static_cast<double>(Decode(v, v.ram));
        // Velocities and accelerations read in increments; the channel records them in radians.
        if (c.unit == "VelocityUnits" || c.unit == "AccelerationUnits") {
            // One turn is 2π radians, so with a resolution of 10000 a speed of 10000 increments
            // per second becomes about 6.283. A resolution that is missing or 0 leaves the value
            // unscaled instead of dividing by zero.
            const double resolution = static_cast<double>(NamedValue("PositionResolution"));
            if (resolution > 0) value *= 2.0 * std::numbers::pi / resolution;
        }
        return value;
    }
    return 0.0;
}

// Gives the bytes a read returns, computed where the variable mirrors something live and taken
// from ram otherwise. The order counts: the motion code is asked before the wave roles, so it can
// take such a variable over. Rights and silence are not checked here but in ReadLocked.
std::vector<uint8_t> SimDriveModel::BytesOf(size_t index, int64_t now) {
    Var& v = vars_[index];
    // Firmware download: the unpack command's progress.
    if (v.desc->name == "FirmwareUnpackProgress" && v.desc->size > 0 && v.desc->size <= 4) {
        // Outside a run this shows the last result: 0 from the start of the command, 100 once
        // EndCommand has ended it.
        int64_t progress = unpackProgress_;
        if (running_ && running_->command && running_->command->name.find("UNPACK") != std::string::npos &&
            !eraseHeld_ && running_->end > running_->start) {
            // The flash is erased first: the progress stays 0 meanwhile.
            const int64_t erase =
                switches_.eraseHeld ? 0 : Ms(static_cast<int>(switches_.eraseMs.value_or(0)));
            // With a start at 0, 1000 ms of erasing and an end at 5000 ms, a read at 3000 ms gives
            // (3000 - 1000) * 100 / 4000 = 50. The share stops at 99, because 100 is set by
            // EndCommand when the command is really over.
            const int64_t start = running_->start + erase;
            // A held install stays at 1 % for as long as EndSilence has not released it.
            if (installHeld_)
                progress = now < start ? 0 : 1;
            else
                progress = now < start || running_->end <= start
                               ? 0
                               : std::min<int64_t>(99, (now - start) * 100 / (running_->end - start));
        }
        return Encode(v, progress);
    }
    if (v.desc->name == "Estimator_UploadF") return FrequencyResponse();
    if (const std::optional<int64_t> motion = MotionValue(v, now)) return Encode(v, *motion);
    if (IsWaveRole(v.role)) {
        double value = LiveValue(v.role, now);
        // The limits follow from size and sign: two bytes hold -32768 to 32767 when signed and 0
        // to 65535 when not. A wave beyond them stops at the limit, where Encode alone would cut
        // it and make it jump to the other end.
        const int bits = static_cast<int>(8 * v.desc->size);
        const double high = v.desc->isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
        const double low = v.desc->isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
        value = std::clamp(std::round(value), low, high);
        return Encode(v, static_cast<int64_t>(value));
    }
    switch (v.role) {
        case kStatusword:
            // Built from the state on every read. Nothing needs to store the statusword when the
            // state changes, and its ram does not follow the state.
            return Encode(v, (cia402::Statusword(state_, dynamicWarning_ != 0) | ProfileStatusBits()));
        case kBuffer1:
        case kBuffer2:
        case kBuffer3:
        case kBuffer4:
            return CaptureBuffer(v.role - kBuffer1 + 1);
        case kAreaAbs:
        case kAreaGlobal:
        case kAreaRetain: {
            const auto& area = areas_[v.role - kAreaAbs];
            // The variable is a window into the area that begins at the offset variable. Bytes
            // beyond the end of the area read 0, whereas OnWrite refuses a write that reaches
            // there.
            const auto offset = static_cast<uint64_t>(Get(kOffset));
            std::vector<uint8_t> out(v.desc->size, 0);
            for (size_t i = 0; i < out.size() && offset + i < area.size(); ++i) out[i] = area[offset + i];
            return out;
        }
        default:
            break;
    }
    // Diagnosis history cells; values of up to four bytes fit the described size.
    if (diagHistory_.Serves(v.desc->name))
        if (auto bytes = diagHistory_.Read(v.desc->name)) {
            if (v.desc->size > 0 && v.desc->size <= 4) bytes->resize(v.desc->size, 0);
            return *bytes;
        }
    return v.ram;
}

// ---------------------------------------------------------------------------------------
// Accesses

bool SimDriveModel::SilentAt(int64_t now) const {
    // A restart is silent for its whole length. These three times are set by events in the model,
    // while the rest of the function handles the window given by switch.
    if (restartEnd_ && now < *restartEnd_) return true;
    if (uploadSilentEnd_ && now < *uploadSilentEnd_) return true;
    if (imageSilentEnd_ && now < *imageSilentEnd_) return true;
    if (!switches_.silentAfterMs) return false;
    // The window counts from the model's construction. A start of 5000 and a length of 2000 give
    // silence from 5 s up to but not including 7 s, and without a length it does not end by
    // itself.
    const int64_t from = Ms(static_cast<int>(*switches_.silentAfterMs));
    if (now < from) return false;
    return !switches_.silentForMs || now < from + Ms(static_cast<int>(*switches_.silentForMs));
}

// Lets the caller end a held stage or the switched silence by a signal instead of by time. A held
// erase is released first, then a held install, then the silence window. The silences of a
// restart, an upload or a firmware image are left to run out.
void SimDriveModel::EndSilence() {
    std::lock_guard lock(mutex_);
    const int64_t now = Now();
    Advance(now);
    const bool unpacking =
        running_ && running_->command && running_->command->name.find("UNPACK") != std::string::npos;
    if (eraseHeld_) {
        eraseHeld_ = false;
        if (unpacking) {
            // The command gets an end again and its full unpack time from this moment. BytesOf
            // counts no erase time while the switch holds erasing, so the progress starts climbing
            // here.
            running_->endless = false;
            running_->start = now;
            running_->end = now + Ms(timing_.unpackMs);
        }
    }
    if (installHeld_) {
        installHeld_ = false;
        if (unpacking) {
            running_->endless = false;
            // An install under way goes on from the 1 % it showed; one not begun keeps its time.
            const int64_t erase = Ms(static_cast<int>(switches_.eraseMs.value_or(0)));
            // The pure install time, without the erase time that StartCommand's span also contains
            // when the switch gives one.
            const int64_t install = running_->end - running_->start - erase;
            if (now >= running_->start + erase) {
                // The start is moved back so that one hundredth of the install lies behind now.
                // With 10000 ms of install, 100 ms count as done and the end comes 9900 ms from
                // now, so the progress goes on from 1 % without falling back.
                running_->start = now - install / 100 - erase;
                running_->end = running_->start + erase + install;
            }
        }
    }
    if (!switches_.silentAfterMs) return;
    const int64_t from = *switches_.silentAfterMs;
    const int64_t nowMs = now / 1000;
    if (nowMs < from) {
        // Not begun yet: it never comes.
        switches_.silentAfterMs.reset();
        return;
    }
    // The silence is ended by giving it a length that reaches up to now. With a start at 5000 ms
    // and now at 7300 ms the length becomes 2300, and SilentAt finds the window closed.
    switches_.silentForMs = std::max<int64_t>(1, nowMs - from);
}

// Records the reason in the access error variable and hands the outcome on, so it can wrap a
// return value. Success and silence leave the last error standing: a good access does not clear
// it.
Refusal SimDriveModel::Refuse(Refusal refusal) {
    if (refusal != Refusal::None && refusal != Refusal::Silent) Put(kAccessError, DriveErrorOf(refusal));
    return refusal;
}

// The common end of the read paths, called with mutex_ held and a valid index. Advance comes
// first, so that a restart whose time is up is finished and the variables hold their new values
// before the read. The value is computed after silence, rights and switches have let the read
// through.
SimDriveModel::Answer SimDriveModel::ReadLocked(size_t index) {
    const int64_t now = Now();
    Advance(now);
    if (SilentAt(now)) return {Refusal::Silent, {}};
    const Var& v = vars_[index];
    if (!v.desc->readable) return {Refuse(Refusal::WriteOnly), {}};
    if (switches_.refuseRead.count(v.desc->name)) return {Refuse(Refusal::Refused), {}};
    if (v.role == kCommand && switches_.noSystemManager) return {Refuse(Refusal::NoObject), {}};
    // Refuses a single read and disarms itself, so a repeated read goes through.
    if (v.role == kBuffer2 && uploadRefusalArmed_) {
        uploadRefusalArmed_ = false;
        return {Refuse(Refusal::Refused), {}};
    }
    // The second buffer's content goes out with its upload's start; the blocks after it meet silence.
    if (v.role == kBuffer2 && switches_.uploadSilentMs && !uploadSilentEnd_)
        uploadSilentEnd_ = *switches_.uploadSilentMs == 0
                               ? std::numeric_limits<int64_t>::max()
                               : now + Ms(static_cast<int>(*switches_.uploadSilentMs));
    return {Refusal::None, BytesOf(index, now)};
}

// The common end of the write paths, called with mutex_ held. A write that meets silence leaves no
// trace, while others are logged with their outcome, refused ones included. A slowWrite delay is
// real time and not clock_ time, and mutex_ stays locked during it.
Refusal SimDriveModel::WriteLocked(size_t index, std::vector<uint8_t> bytes) {
    const int64_t now = Now();
    Advance(now);
    if (SilentAt(now)) return Refusal::Silent;
    // Copied because WriteReceived takes the bytes over, and the log needs them as they arrived,
    // before cutting or padding.
    const std::vector<uint8_t> received = bytes;
    const Refusal refusal = WriteReceived(index, std::move(bytes), now);
    LogWrite(index, received, refusal);
    // The answer comes late, as a drive busy storing the value answers (every wire waits for it).
    if (const auto slow = switches_.slowWrite.find(vars_[index].desc->name);
        slow != switches_.slowWrite.end())
        std::this_thread::sleep_for(std::chrono::milliseconds(slow->second));
    return refusal;
}

// Keeps a write as a number where the variable holds 1 to 4 bytes and the write brought as many,
// and otherwise as its first 64 bytes with the full size beside them. The file, if there is one,
// gets the same record as the list in memory.
void SimDriveModel::LogWrite(size_t index, const std::vector<uint8_t>& bytes, Refusal refusal) {
    // Beyond this count the oldest record is dropped, so a long run does not grow without limit.
    constexpr size_t kKept = 100000;
    constexpr size_t kKeptBytes = 64;
    const Var& v = vars_[index];
    SimWrite w;
    w.name = v.desc->name;
    w.size = bytes.size();
    w.refusal = refusal;
    if (v.desc->size >= 1 && v.desc->size <= 4 && !bytes.empty() && bytes.size() <= 4) {
        int64_t value = 0;
        for (size_t i = 0; i < bytes.size(); ++i) value |= static_cast<int64_t>(bytes[i]) << (8 * i);
        // The sign is taken from the last byte received and not from the variable's size, the way
        // WriteReceived reads it: a single FF for a signed 4-byte variable is logged as -1.
        if (v.desc->isSigned && (bytes.back() & 0x80)) value |= ~int64_t{0} << (8 * bytes.size());
        w.value = value;
    } else {
        w.bytes.assign(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kKeptBytes)));
    }
    if (writeLog_) {
        const std::string line = w.Line() + "\n";
        std::fputs(line.c_str(), writeLog_);
        // Flushed line by line, so that whoever reads the file finds a write there before it is
        // answered.
        std::fflush(writeLog_);
    }
    writes_.push_back(std::move(w));
    if (writes_.size() > kKept) writes_.pop_front();
}

std::vector<SimWrite> SimDriveModel::Writes() const {
    std::lock_guard lock(mutex_);
    return {writes_.begin(), writes_.end()};
}

void SimDriveModel::ClearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

// Goes from general to special: rights, refusals by switch, the diagnosis history, then a way for
// each size. A domain takes data of any length, a longer value is padded to its size, and only
// numbers of 1 to 4 bytes reach OnWrite with its behaviour.
Refusal SimDriveModel::WriteReceived(size_t index, std::vector<uint8_t> bytes, int64_t now) {
    Var& v = vars_[index];
    // The handSet switch opens a variable that the description marks as read-only.
    if (!v.desc->writable && !switches_.handSet.count(v.desc->name)) return Refuse(Refusal::ReadOnly);
    if (v.role == kCommand && switches_.noSystemManager) return Refuse(Refusal::NoObject);
    // ---- parameter file import ----
    if (switches_.refuseWrite.count(v.desc->name)) return Refuse(Refusal::Range);
    // Diagnosis history: the acknowledged slot and the drive's clock.
    if (diagHistory_.Serves(v.desc->name) && !bytes.empty() && bytes.size() <= 4) {
        int64_t value = 0;
        for (size_t i = 0; i < bytes.size(); ++i) value |= static_cast<int64_t>(bytes[i]) << (8 * i);
        if (diagHistory_.Write(v.desc->name, value)) return Refusal::None;
    }
    const uint32_t size = v.desc->size;
    // Firmware download: the image goes in, then the drive restarts into it.
    if (size == 0 && v.desc->name == "download_firmware") {
        if (switches_.failFirmwareImage || bytes.empty()) return Refuse(Refusal::Refused);
        v.ram = std::move(bytes);
        ++firmwareImages_;
        // An image announced by a FIRMWARE_FILE command is a file the drive keeps running with.
        // Without that announcement it is the new firmware itself, and the drive restarts.
        if (imageIsFile_) {
            // The send command ends with its file.
            imageIsFile_ = false;
            if (running_ && running_->command &&
                running_->command->name.find("FIRMWARE_FILE") != std::string::npos &&
                running_->command->name.find("UNPACK") == std::string::npos)
                EndCommand(now, false);
            return Refusal::None;
        }
        StartRestart(now);
        return Refusal::None;
    }
    if (size == 0) {
        if (v.desc->name == "VmCommand") {
            // The request is worked out at once, so the answer is ready for the next read of
            // VmAnswer. Without that variable the request is stored and has no effect on the
            // areas.
            if (const auto answer = Index("VmAnswer")) vars_[*answer].ram = AnswerVm(bytes);
        }
        v.ram = std::move(bytes);
        return Refusal::None;
    }
    if (size > 4) {
        if (bytes.size() > size) return Refuse(Refusal::Length);
        // A short write is filled up with zeros. Old bytes behind the new ones do not survive, so
        // a shorter text does not keep the tail of the one before.
        bytes.resize(size, 0);
        v.ram = std::move(bytes);
        return Refusal::None;
    }
    if (bytes.empty() || bytes.size() > 4) return Refuse(Refusal::Length);
    // A shorter or longer write of a small value is taken as the value it holds.
    int64_t value = 0;
    for (size_t i = 0; i < bytes.size(); ++i) value |= static_cast<int64_t>(bytes[i]) << (8 * i);
    if (v.desc->isSigned && (bytes.back() & 0x80)) value |= ~int64_t{0} << (8 * bytes.size());
    if (auto refused = switches_.refuseWriteValues.find(v.desc->name);
        refused != switches_.refuseWriteValues.end()) {
        // The value as the drive takes it, signed or as its plain bits: 0xFFFF and -1 name the same.
        const std::vector<uint8_t> taken = Encode(v, value);
        uint64_t bits = 0;
        for (size_t i = 0; i < taken.size(); ++i) bits |= static_cast<uint64_t>(taken[i]) << (8 * i);
        if (refused->second.count(Decode(v, taken)) || refused->second.count(static_cast<int64_t>(bits)))
            return Refuse(Refusal::Range);
    }
    // Writing 0 still goes through; the switch refuses other values.
    if (switches_.refuseFirmwareKey && value != 0 && v.desc->name == "enabling_key")
        return Refuse(Refusal::Refused);
    // On a supply, SupplyWrite is asked first. When it gives no outcome, the write goes on like
    // any other.
    if (description_.className == "supply")
        if (const std::optional<Refusal> supply = SupplyWrite(v, Decode(v, Encode(v, value))))
            return Refuse(*supply);
    // Encoding and decoding cuts the value to the variable's size and sign, so OnWrite sees what
    // the variable can hold: 70000 for an unsigned 2-byte variable arrives as 4464.
    return Refuse(OnWrite(v, Decode(v, Encode(v, value)), now));
}

// Gets a value that is already cut to size and decides by role whether to store it, start
// something timed or refuse it. Cases that only start something rely on Advance and Fire for the
// rest. The caller passes the outcome to Refuse, so the cases return it plainly.
Refusal SimDriveModel::OnWrite(Var& v, int64_t value, int64_t now) {
    switch (v.role) {
        case kControlword: {
            const auto word = static_cast<uint16_t>(value);
            v.ram = Encode(v, value);
            // The word is stored and remembered, but the state machine does not see it, so the
            // state stays where it is.
            if (switches_.stuckState) {
                lastControlword_ = word;
                return Refusal::None;
            }
            // Counts when the bit goes from 0 to 1. Holding it at 1 resets once and not on each
            // write of the word.
            const bool resetEdge =
                (word & cia402::kFaultResetBit) && !(lastControlword_ & cia402::kFaultResetBit);
            if (resetEdge) {
                // A fault reset forgets the history of causes that are gone.
                Put(kAlarm, dynamicAlarm_);
                Put(kWarning, dynamicWarning_);
            }
            // A description without the enabling variable counts as enabled, since Get would read
            // 0 for it and keep the drive off for good.
            const cia402::State next =
                cia402::Next(state_, word, lastControlword_,
                             Get(kHardwareEnable) != 0 || !RoleVar(kHardwareEnable), dynamicAlarm_ != 0);
            // Kept because the next line overwrites it, while ProfileControlword needs both words.
            const uint16_t previous = lastControlword_;
            lastControlword_ = word;
            SetState(next, now);
            ProfileControlword(word, previous, now);
            return Refusal::None;
        }
        case kMode: {
            // -127 is taken whatever the description says; any other mode has to be in its list.
            const bool offered =
                value == -127 || std::find(description_.modes.begin(), description_.modes.end(),
                                           static_cast<int8_t>(value)) != description_.modes.end();
            if (!offered) return Refusal::Range;
            v.ram = Encode(v, value);
            if (!switches_.modeStuck) {
                // The display follows after a delay. A second write within that time replaces the
                // pending mode and starts the delay again, so the first one is not shown.
                pendingMode_ = value;
                modeAt_ = now + Ms(timing_.modeMs);
            }
            return Refusal::None;
        }
        case kCommand:
            // Nothing is stored here. StartCommand puts the number into the variable once it
            // accepts the command, so a refused one does not look as if it were running.
            return StartCommand(static_cast<uint32_t>(value & 0xFFFF), now);
        case kWatchdog:
            v.ram = Encode(v, value);
            // The refresh has to carry the number of the running command. Another number is stored
            // but does not keep the command alive.
            if (running_ && running_->command && running_->command->value == static_cast<uint32_t>(value))
                running_->lastRefresh = now;
            return Refusal::None;
        case kForcing:
            v.ram = Encode(v, value);
            // Holds for one command: StartCommand clears the flag when it takes it up, though not
            // when it turns the start away as busy.
            forcing_ = value == 1;
            return Refusal::None;
        case kEeprom: {
            if (value == 0) return Refusal::None;
            // 50: the loop parameters from permanent memory, at once.
            if (value == 50) {
                MaintenanceEffect("SYS_CV_EE_LOAD_INIT_REG");
                return Refusal::None;
            }
            if (value != 1 && value != 2) return Refusal::Range;
            // The variable keeps the request until Fire clears it, so a value other than 0 means
            // that one is under way. This also covers a hanging request, for which no end time is
            // set.
            if (eepromAt_ || Get(kEeprom) != 0) return Refusal::Busy;
            const std::string name = kRoleNames[kEeprom];
            const auto failed = switches_.fail.find(name);
            const uint32_t status = failed == switches_.fail.end() ? 0 : failed->second;
            v.ram = Encode(v, value);
            Put(kEepromStatus, 0);
            if (value == 1) {
                if (!switches_.hang.count(name)) eepromAt_ = now + Ms(timing_.eepromMs);
                return Refusal::None;
            }
            // Restore: the defaults go in and the firmware restarts at once.
            if (status == 0) RestoreFactory();
            StartRestart(now);
            // Stored after the restart has begun. FinishRestart carries this variable over, so the
            // outcome can be read once the drive answers again.
            Put(kEepromStatus, status);
            return Refusal::None;
        }
        case kTuning:
            // Both handlers may claim the value, the auto-tuning first. What neither claims is
            // treated as an ordinary tuning command below.
            if (const std::optional<Refusal> tune = AutoTuneWrite(v, value, now)) return *tune;
            if (const std::optional<Refusal> move = TuningWrite(v, value, now)) return *move;
            v.ram = Encode(v, value);
            // Drops the end of an earlier command, which would otherwise clear the new one too
            // soon.
            tuningAt_.reset();
            // A tuning command ends by itself; the function generator's loop (10 to 50) stays
            // chosen for as long as the generator runs.
            if (value != 0 && (value < 10 || value > 50) && !switches_.hang.count(kRoleNames[kTuning]))
                tuningAt_ = now + Ms(timing_.tuningMs);
            return Refusal::None;
        case kPlcCommand:
            if (value != 0 && value != 1 && value != 2) return Refusal::Range;
            v.ram = Encode(v, value);
            if (value != 0) {
                // 2 leads to the status 1 and 1 leads to 0, after a delay. Writing 0 is stored and
                // leaves a change that is under way alone.
                plcNext_ = value == 2 ? 1 : 0;
                plcAt_ = now + Ms(timing_.plcMs);
            }
            return Refusal::None;
        case kTriggerStatus:
            return Arm(value, now);
        // ---- Oscilloscope channel count ----
        // The program names its channels from the first on and does not write the count:
        // naming channel 1 starts a new set-up, and the count follows the highest channel named.
        case kChannel1:
        case kChannel1 + 1:
        case kChannel1 + 2:
        case kChannel1 + 3: {
            v.ram = Encode(v, value);
            if (RoleVar(kChannels)) {
                const int64_t named = v.role - kChannel1 + 1;
                // Naming channels 1, 2 and 3 in turn makes the count 1, 2 and 3. Naming channel 1
                // again sets it back to 1, while naming channel 2 again keeps 3.
                const int64_t held = named == 1 ? 0 : Get(kChannels);
                Put(kChannels, std::max(held, named));
            }
            return Refusal::None;
        }
        case kAreaAbs:
        case kAreaGlobal:
        case kAreaRetain: {
            auto& area = areas_[v.role - kAreaAbs];
            const auto offset = static_cast<uint64_t>(Get(kOffset));
            // A write that would reach past the end is refused as a whole, so no part of it lands
            // in the area.
            if (offset + v.desc->size > area.size()) return Refusal::Range;
            for (uint32_t i = 0; i < v.desc->size; ++i)
                area[offset + i] = static_cast<uint8_t>(value >> (8 * i));
            return Refusal::None;
        }
        case kOffset:
            if (value < 0 || static_cast<uint64_t>(value) >= kAreaBytes) return Refusal::Range;
            v.ram = Encode(v, value);
            return Refusal::None;
        // ---- drive errors ----
        case kWarning:
        case kAlarm:
            // Clearing the history keeps the causes that are still there.
            v.ram = Encode(v, value | (v.role == kAlarm ? dynamicAlarm_ : dynamicWarning_));
            return Refusal::None;
        default:
            // Variables without a case of their own are offered to the profile code and then to
            // the reference code. The first that returns an outcome settles the write, and storing
            // the value is then its business.
            if (const std::optional<Refusal> profile = ProfileWrite(v, value, now)) return *profile;
            if (const std::optional<Refusal> reference = ReferenceWrite(v, value, now)) return *reference;
            if (v.desc->name == "CptASettings" || v.desc->name == "CptBSettings") {
                v.ram = Encode(v, value);
                // The fourth character of the name tells the unit, A for 0 and B for 1, the
                // reverse of CaptureName.
                return StartCapture(v.desc->name[3] == 'A' ? 0 : 1, value, now);
            }
            v.ram = Encode(v, value);
            return Refusal::None;
    }
}

// ---------------------------------------------------------------------------------------
// Capture units

namespace {

// Builds a variable name of a capture unit: unit 1 with State gives CptBState.
std::string CaptureName(int unit, const char* what) {
    std::string name = "Cpt";
    name += unit == 0 ? 'A' : 'B';
    name += what;
    return name;
}

}  // namespace

// Like Get, but by name, for variables that have no role. A missing one reads 0.
int64_t SimDriveModel::NamedValue(const std::string& name) const {
    const auto index = Index(name);
    if (!index) return 0;
    return Decode(vars_[*index], vars_[*index].ram);
}

// Like Put, but by name: a variable that is missing or not 1 to 4 bytes long is passed over
// without an error.
void SimDriveModel::PutNamed(const std::string& name, int64_t value) {
    const auto index = Index(name);
    if (!index || vars_[*index].desc->size < 1 || vars_[*index].desc->size > 4) return;
    vars_[*index].ram = Encode(vars_[*index], value);
}

// Command 0 disarms, 1 waits for one edge, 2 for edge after edge, and 3 latches at once. The state
// variable then shows 0 for idle, 1 for armed once, 3 for armed repeatedly and 2 for values held.
Refusal SimDriveModel::StartCapture(int unit, int64_t command, int64_t now) {
    CaptureUnit& u = captures_[unit];
    switch (command) {
        case 0:
            u.armed = false;
            PutNamed(CaptureName(unit, "State"), 0);
            return Refusal::None;
        case 1:
        case 2:
            u.armed = true;
            u.repetitive = command == 2;
            u.from = now;
            PutNamed(CaptureName(unit, "State"), command == 2 ? 3 : 1);
            return Refusal::None;
        case 3:
            u.armed = false;
            Latch(unit, now);
            PutNamed(CaptureName(unit, "State"), 2);
            return Refusal::None;
        default:
            return Refusal::Range;
    }
}

// The first edge of the unit's trigger input after it was armed: digital input n toggles every
// 2^n seconds (rising at odd multiples of the period, falling at even ones).
std::optional<int64_t> SimDriveModel::CaptureEdge(int unit) const {
    const CaptureUnit& u = captures_[unit];
    if (!u.armed) return std::nullopt;
    const int64_t input = NamedValue(CaptureName(unit, "TriggerIn"));
    const int64_t edge = NamedValue(CaptureName(unit, "TriggerEdge"));
    // Only these four inputs toggle by themselves, so a unit set to another input has no edge to
    // wait for.
    if (input < 0 || input > 3) return std::nullopt;
    const int64_t period = Ms(1000) << input;
    // The next multiple of the period that lies after the arming. Input 1 has a period of 2 s;
    // armed at 5 s, 5 / 2 + 1 is 3, a rising edge at 6 s. If falling edges are asked for, the odd
    // 3 moves on to 4, and the edge comes at 8 s.
    int64_t k = u.from / period + 1;
    if (edge == 1 && k % 2 == 0) ++k;
    if (edge == 0 && k % 2 == 1) ++k;
    return k * period;
}

std::optional<int64_t> SimDriveModel::CaptureNextEvent() const {
    std::optional<int64_t> next;
    for (int unit = 0; unit < 2; ++unit)
        if (const auto at = CaptureEdge(unit); at && (!next || *at < *next)) next = at;
    return next;
}

void SimDriveModel::FireCapture(int64_t at) {
    for (int unit = 0; unit < 2; ++unit) {
        const auto edge = CaptureEdge(unit);
        // Both units can wait for the same edge. Each is compared with the time on its own, so one
        // call serves both.
        if (!edge || *edge != at) continue;
        Latch(unit, at);
        CaptureUnit& u = captures_[unit];
        if (u.repetitive) {
            // The next edge is looked for strictly after this time. The same edge is therefore not
            // found again, and Advance moves on.
            u.from = at;
        } else {
            u.armed = false;
            PutNamed(CaptureName(unit, "State"), 2);
        }
    }
}

// Stores up to three chosen variables as they were at the time at. The wave values are computed
// for the edge itself, even if the model is asked much later. A code the description does not list
// latches 0.
void SimDriveModel::Latch(int unit, int64_t at) {
    static const char* const kVars[3] = {"Var0", "Var1", "Var2"};
    static const char* const kValues[3] = {"Value0", "Value1", "Value2"};
    for (int i = 0; i < 3; ++i) {
        const auto code = static_cast<int32_t>(NamedValue(CaptureName(unit, kVars[i])));
        const auto it = description_.captureVariables.find(code);
        int64_t value = 0;
        if (it != description_.captureVariables.end())
            if (const auto index = Index(it->second)) {
                const Var& v = vars_[*index];
                value = IsWaveRole(v.role) ? static_cast<int64_t>(std::llround(LiveValue(v.role, at)))
                                           : Decode(v, v.ram);
            }
        PutNamed(CaptureName(unit, kValues[i]), value);
    }
}

// An unknown name is answered at once, without moving the time on and without regard to silence.
SimDriveModel::Answer SimDriveModel::Read(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index) return {Refusal::NoObject, {}};
    return ReadLocked(*index);
}

Refusal SimDriveModel::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index) return Refusal::NoObject;
    return WriteLocked(*index, bytes);
}

// Takes the same path as a read from the wire. Silence and refusal switches apply, and a refusal
// meant for one read is used up by it. Use ReadNumber to learn the reason of a refusal.
std::optional<int64_t> SimDriveModel::ReadValue(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index) return std::nullopt;
    const Answer answer = ReadLocked(*index);
    if (answer.refusal != Refusal::None) return std::nullopt;
    return Decode(vars_[*index], answer.bytes);
}

SimDriveModel::NumberAnswer SimDriveModel::ReadNumber(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index) return {Refusal::NoObject, 0};
    const Answer answer = ReadLocked(*index);
    if (answer.refusal != Refusal::None) return {answer.refusal, 0};
    return {Refusal::None, Decode(vars_[*index], answer.bytes)};
}

// For numbers of 1 to 4 bytes. The write goes through WriteLocked, so it is subject to rights and
// switches, is logged, and sets off the variable's behaviour.
Refusal SimDriveModel::WriteValue(const std::string& name, int64_t value) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index) return Refusal::NoObject;
    const Var& v = vars_[*index];
    if (v.desc->size < 1 || v.desc->size > 4) return Refusal::Length;
    return WriteLocked(*index, Encode(v, value));
}

// Sets a value behind the back of the access path: no rights, silence, handler or log. All three
// copies change, so neither a restart nor a factory restore brings the earlier value back.
bool SimDriveModel::Set(const std::string& name, int64_t value) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index || vars_[*index].desc->size < 1 || vars_[*index].desc->size > 4) return false;
    Var& v = vars_[*index];
    v.ram = v.eeprom = v.factory = Encode(v, value);
    // No handler runs here, so the displayed mode has to be brought along by hand; a real write
    // would let it follow after a delay.
    if (v.role == kMode) Put(kModeDisplay, value);
    return true;
}

// Stores the text in all three copies like Set, with zeros behind it. A text that fills the
// variable has no terminating zero, and a longer one is turned down instead of cut.
bool SimDriveModel::SetText(const std::string& name, const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto index = Index(name);
    if (!index || vars_[*index].desc->size == 0 || text.size() > vars_[*index].desc->size) return false;
    Var& v = vars_[*index];
    std::vector<uint8_t> bytes(v.desc->size, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    v.ram = v.eeprom = v.factory = bytes;
    return true;
}

bool SimDriveModel::Answers() {
    std::lock_guard lock(mutex_);
    const int64_t now = Now();
    Advance(now);
    return !SilentAt(now);
}

cia402::State SimDriveModel::State() {
    std::lock_guard lock(mutex_);
    Advance(Now());
    return state_;
}

// With stillActive the cause stays until ClearFaultCause. Without it the fault is recorded in the
// alarm history, and a fault reset can clear it.
void SimDriveModel::RaiseFault(uint32_t bits, bool stillActive) {
    std::lock_guard lock(mutex_);
    const int64_t now = Now();
    Advance(now);
    FaultLocked(bits, stillActive, now);
}

// Takes away the cause but neither the recorded alarm nor the fault state. Both stay until the
// controlword brings a fault reset.
void SimDriveModel::ClearFaultCause(uint32_t bits) {
    std::lock_guard lock(mutex_);
    Advance(Now());
    dynamicAlarm_ &= ~bits;
    Put(kDynamicAlarm, dynamicAlarm_);
}

// Records the warning and, with stillActive, keeps its cause. Unlike a fault it does not touch the
// state.
void SimDriveModel::RaiseWarning(uint32_t bits, bool stillActive) {
    std::lock_guard lock(mutex_);
    Advance(Now());
    Put(kWarning, Get(kWarning) | bits);
    if (stillActive) dynamicWarning_ |= bits;
    Put(kDynamicWarning, dynamicWarning_);
}

void SimDriveModel::ClearWarningCause(uint32_t bits) {
    std::lock_guard lock(mutex_);
    Advance(Now());
    dynamicWarning_ &= ~bits;
    Put(kDynamicWarning, dynamicWarning_);
}

// Adds to the alarm history, keeps the cause if it is still active, and sends the drive through
// the fault reaction into the fault state. A further fault while one is under way adds its bits
// and does not start the reaction time anew.
void SimDriveModel::FaultLocked(uint32_t bits, bool active, int64_t now) {
    Put(kAlarm, Get(kAlarm) | bits);
    if (active) dynamicAlarm_ |= bits;
    Put(kDynamicAlarm, dynamicAlarm_);
    if (state_ != cia402::kFault && state_ != cia402::kFaultReactionActive) {
        SetState(cia402::kFaultReactionActive, now);
        // Set after SetState, which clears the pending change of state.
        stateNext_ = cia402::kFault;
        stateAt_ = now + Ms(timing_.faultReactionMs);
    }
}

// Every change passing here keeps position, timers and motion code in step. Asking for the present
// state returns early, so a timer already running is not disturbed.
void SimDriveModel::SetState(cia402::State next, int64_t now) {
    if (next == state_) return;
    const cia402::State before = state_;
    if (next == cia402::kOperationEnabled) {
        // Read before moveStart_ changes, because LiveValue depends on it. The new motion thus
        // begins where the axis stands and the position does not jump.
        position0_ = LiveValue(kPosition, now);
        moveStart_ = now;
    } else if (state_ == cia402::kOperationEnabled) {
        // Freezes the place reached. Once moveStart_ is gone, LiveValue returns position0_.
        position0_ = LiveValue(kPosition, now);
        moveStart_.reset();
    }
    state_ = next;
    stateAt_.reset();
    // These two states are left without a controlword, each after its own time. Other states drop
    // a pending change and wait.
    if (next == cia402::kQuickStopActive || next == cia402::kNotReadyToSwitchOn) {
        stateNext_ = cia402::kSwitchOnDisabled;
        stateAt_ = now + Ms(next == cia402::kQuickStopActive ? timing_.quickStopMs : timing_.startMs);
    }
    MotionStateChanged(before, next, now);
}

// ---------------------------------------------------------------------------------------
// Modbus registers and fieldbus objects

SimDriveModel::RegisterKind SimDriveModel::KindAt(uint16_t address) const {
    std::lock_guard lock(mutex_);
    // Where an address is in both maps, the register entry wins.
    if (registers_.count(address)) return RegisterKind::Word;
    auto it = objectsAt_.find(address);
    if (it == objectsAt_.end()) return RegisterKind::None;
    return vars_[it->second].desc->size == 0 ? RegisterKind::Domain : RegisterKind::Long;
}

// Tells the caller how to treat a frame of a firmware image: how late to answer, and by false that
// this frame opens the image silence. It does not wait itself. The silence comes once, until the
// switch is given again, and SilentAt keeps it up for the accesses that follow.
bool SimDriveModel::ImageFrame(uint16_t address, int64_t* lateMs) {
    std::lock_guard lock(mutex_);
    *lateMs = 0;
    auto it = objectsAt_.find(address);
    if (it == objectsAt_.end() || vars_[it->second].desc->name != "download_firmware") return true;
    *lateMs = switches_.slowImageMs.value_or(0);
    if (switches_.silentImageMs && !imageSilentEnd_) {
        const int64_t now = Now();
        // A length of 0 means without end, expressed as the largest time there is.
        imageSilentEnd_ = *switches_.silentImageMs == 0
                              ? std::numeric_limits<int64_t>::max()
                              : now + Ms(static_cast<int>(*switches_.silentImageMs));
        return false;
    }
    return true;
}

bool SimDriveModel::WritableAt(uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto it = objectsAt_.find(address);
    return it != objectsAt_.end() && vars_[it->second].desc->writable;
}

// Registers that belong to no variable stay empty in out, for the caller to fill or refuse. The
// first variable that refuses ends the whole read with its reason. The address wraps within 16
// bits.
Refusal SimDriveModel::ReadRegisters(uint16_t first, uint16_t count,
                                     std::vector<std::optional<uint16_t>>& out) {
    std::lock_guard lock(mutex_);
    out.assign(count, std::nullopt);
    std::map<size_t, std::vector<uint8_t>> values;  // one snapshot per variable
    for (uint32_t k = 0; k < count; ++k) {
        auto it = registers_.find(static_cast<uint16_t>(first + k));
        if (it == registers_.end()) continue;
        const auto [index, word] = it->second;
        if (!values.count(index)) {
            Answer answer = ReadLocked(index);
            if (answer.refusal != Refusal::None) return answer.refusal;
            const Var& v = vars_[index];
            // A signed byte has to fill its 16-bit register with its sign: -2, the byte FE,
            // becomes FE FF and reads 0xFFFE. An unsigned byte gets a zero on top.
            if (v.desc->size == 1 && v.desc->isSigned && (answer.bytes[0] & 0x80))
                answer.bytes.push_back(0xFF);
            answer.bytes.resize(4, 0);
            values[index] = std::move(answer.bytes);
        }
        const std::vector<uint8_t>& bytes = values[index];
        // Word 0 takes bytes 0 and 1, word 1 takes bytes 2 and 3. The value 0x00012345 reads
        // 0x2345 in its first register and 0x0001 in the second.
        out[k] = static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
    }
    return Refusal::None;
}

// First gathers the registers by variable, then writes each variable once. A 4-byte value spread
// over two registers thus takes effect in one write, and its handler does not see a half-changed
// number. owned tells the caller which registers belong to a variable.
Refusal SimDriveModel::WriteRegisters(uint16_t first, const std::vector<uint16_t>& values,
                                      std::vector<bool>& owned) {
    std::lock_guard lock(mutex_);
    owned.assign(values.size(), false);
    std::map<size_t, std::vector<uint8_t>> writes;  // variable -> its new bytes, in address order
    std::vector<size_t> order;
    for (size_t k = 0; k < values.size(); ++k) {
        auto it = registers_.find(static_cast<uint16_t>(first + k));
        if (it == registers_.end()) continue;
        owned[k] = true;
        const auto [index, word] = it->second;
        if (!writes.count(index)) {
            // Starts from the stored value, so a write that covers one of two registers keeps the
            // other half.
            std::vector<uint8_t> bytes = vars_[index].ram;
            bytes.resize(4, 0);
            writes[index] = bytes;
            order.push_back(index);
        }
        writes[index][2 * word] = static_cast<uint8_t>(values[k]);
        writes[index][2 * word + 1] = static_cast<uint8_t>(values[k] >> 8);
    }
    for (size_t index : order) {
        std::vector<uint8_t> bytes = writes[index];
        // Back from the four working bytes to the variable's own size. For a 1-byte variable the
        // upper half of the register is dropped.
        bytes.resize(vars_[index].desc->size);
        const Refusal refusal = WriteLocked(index, bytes);
        // Stops at the first refusal. Variables earlier in the order have been written by then and
        // stay so.
        if (refusal != Refusal::None) return refusal;
    }
    return Refusal::None;
}

SimDriveModel::Answer SimDriveModel::ReadAt(uint16_t address) {
    std::lock_guard lock(mutex_);
    auto it = objectsAt_.find(address);
    if (it == objectsAt_.end()) return {Refusal::NoObject, {}};
    return ReadLocked(it->second);
}

Refusal SimDriveModel::WriteAt(uint16_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    auto it = objectsAt_.find(address);
    if (it == objectsAt_.end()) return Refusal::NoObject;
    return WriteLocked(it->second, bytes);
}

// No value means that the description has no such object, as distinct from an object that refuses.
// The key holds the index above the sub-index, so 0x6040 with sub-index 0 is looked up as
// 0x604000.
std::optional<SimDriveModel::Answer> SimDriveModel::ReadObject(uint16_t index, uint8_t sub) {
    std::lock_guard lock(mutex_);
    auto it = byBusKey_.find(uint32_t{index} << 8 | sub);
    if (it == byBusKey_.end()) return std::nullopt;
    return ReadLocked(it->second);
}

std::optional<Refusal> SimDriveModel::WriteObject(uint16_t index, uint8_t sub, const uint8_t* data,
                                                  size_t size) {
    std::lock_guard lock(mutex_);
    auto it = byBusKey_.find(uint32_t{index} << 8 | sub);
    if (it == byBusKey_.end()) return std::nullopt;
    return WriteLocked(it->second, std::vector<uint8_t>(data, data + size));
}

// ---------------------------------------------------------------------------------------
// Time: every timed change up to now, in the order they fall due

void SimDriveModel::Advance(int64_t now) {
    // A bound on the events per call, so that events which keep falling due at the same moment
    // cannot trap the caller, who holds mutex_.
    for (int guard = 0; guard < 10000; ++guard) {
        int64_t at = std::numeric_limits<int64_t>::max();
        int which = -1;
        auto consider = [&](const std::optional<int64_t>& t, int kind) {
            // The comparison is strict, so of two events due at the same time the one considered
            // first wins. The order of the calls below is therefore part of the behaviour.
            if (t && *t < at) {
                at = *t;
                which = kind;
            }
        };
        consider(restartEnd_, 0);
        // While the drive restarts, nothing but the end of the restart can happen.
        if (!restartEnd_) {
            consider(stateAt_, 1);
            consider(modeAt_, 2);
            consider(SystemNextEvent(), 3);
            consider(moveEnd_, 4);
            consider(eepromAt_, 5);
            consider(tuningAt_, 6);
            consider(plcAt_, 7);
            consider(ScopeNextEvent(now), 8);
            consider(CaptureNextEvent(), 9);
            consider(MotionNextEvent(), 10);
        }
        if (which < 0 || at > now) return;
        // The event gets the time it was due and not the present time. What it starts counts from
        // there, so the outcome does not depend on how often the model is asked.
        Fire(which, at);
    }
}

// Carries out one event. Every kind has to clear or move the time that brought it here, or Advance
// would choose the same event again.
void SimDriveModel::Fire(int which, int64_t at) {
    switch (which) {
        case 0:
            FinishRestart();
            break;
        case 1:
            // Cleared here because SetState returns early when the state is already the wanted
            // one, and would then leave the timer standing.
            stateAt_.reset();
            SetState(stateNext_, at);
            break;
        case 2:
            modeAt_.reset();
            Put(kModeDisplay, pendingMode_);
            UpdateAxisHold(at);
            break;
        case 3: {
            // There is a running command for sure: SystemNextEvent gives a time only when one is
            // set.
            Running& r = *running_;
            if (r.statusAt && *r.statusAt == at) {
                // A move command hands over once it runs: its status stays while the move lasts.
                Put(kCommandStatus, r.command->waitStatus);
                Put(kCommand, 0);
                Put(kCommandError, r.error);
                // This refers to the description's command and stays valid when running_ is
                // emptied on the next line. r does not, and must not be used after that.
                const SimCommand& command = *r.command;
                running_.reset();
                // A reference session lasts until the drive is disabled.
                if (!MotionHandOver(command, at)) moveEnd_ = at + Ms(timing_.moveMs);
            } else {
                // The watchdog counts as missed when its time comes before the regular end. If
                // both fall on the same moment, the command ends normally.
                const bool lapsed =
                    r.command->watchdog && r.lastRefresh + Ms(timing_.watchdogMs) <= at && at < r.end;
                EndCommand(at, lapsed);
            }
            break;
        }
        case 4:
            moveEnd_.reset();
            Put(kCommandStatus, 0);
            break;
        case 5: {
            eepromAt_.reset();
            const auto failed = switches_.fail.find(kRoleNames[kEeprom]);
            const uint32_t status = failed == switches_.fail.end() ? 0 : failed->second;
            // The copy is made when the time is up, so values written in the meantime are saved
            // with the rest. With a failure code nothing is copied.
            if (status == 0) SaveEeprom();
            Put(kEeprom, 0);
            Put(kEepromStatus, status);
            break;
        }
        case 6:
            tuningAt_.reset();
            Put(kTuning, 0);
            break;
        case 9:
            FireCapture(at);
            break;
        case 10:
            FireMotion(at);
            break;
        case 7:
            plcAt_.reset();
            Put(kPlcStatus, plcNext_);
            break;
        case 8:
            if (scope_->found) {
                scope_->triggerAt = *scope_->found;
                scope_->found.reset();
                // The samples after the trigger are still to come. With 4096 samples, 409 of them
                // before the trigger, and 50 µs between them, the record ends (4096 - 409) * 50 =
                // 184350 µs after the trigger.
                scope_->endAt = scope_->triggerAt + (scope_->region - scope_->preSamples) * scope_->dt;
                Put(kTriggerStatus, 2);
            } else {
                CompleteCapture();
            }
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------
// System commands

std::optional<int64_t> SimDriveModel::SystemNextEvent() const {
    if (!running_) return std::nullopt;
    const Running& r = *running_;
    std::optional<int64_t> next;
    auto consider = [&](int64_t t) {
        if (!next || t < *next) next = t;
    };
    if (r.statusAt) consider(*r.statusAt);
    // An endless command has neither an end nor a watchdog time, and StartCommand gives it no time
    // for handing over. It stays until something other than the clock ends it.
    if (!r.endless) consider(r.end);
    if (!r.endless && r.command->watchdog) consider(r.lastRefresh + Ms(timing_.watchdogMs));
    return next;
}

namespace {
// The error of an estimator ended by the end of the tuning move.
constexpr uint32_t kErrorTuningCancelled = 1000;
}  // namespace

// Starts a system command, one at a time. The checks come in this order: busy, known number, safe
// state, refusals by switch, then the motion and inertia code. Only after them is running_ set, so
// a refused command does not count as running. The rest happens through Advance: Fire ends the
// command or hands it over.
Refusal SimDriveModel::StartCommand(uint32_t value, int64_t now) {
    if (value == 0) return Refusal::None;
    // The end of a tuning move ends an estimator or tuning run under way.
    if (running_ && running_->command && running_->command->name.rfind("SYS_CV_TN_", 0) == 0)
        if (const SimCommand* asked = description_.FindCommandValue(value);
            asked != nullptr && asked->name == "SYS_CV_TUNING_MOVE_END") {
            // The drop-off was armed for this run and goes with it. One that belongs to a move
            // stays.
            if (IsStillTuningRun(running_->command->name) && moveKind_ == MoveKind::None) dropOffAt_.reset();
            running_.reset();
            Put(kCommand, 0);
            Put(kCommandStatus, 0);
            Put(kCommandError, kErrorTuningCancelled);
        }
    if (running_) return Refusal::Busy;
    const bool forced = forcing_;
    // Used up by this attempt, even if the command is refused further down.
    forcing_ = false;
    const SimCommand* command = description_.FindCommandValue(value);
    if (!command) {
        Put(kCommandError, kErrorUnknownCommand);
        return Refusal::Refused;
    }
    if (const std::optional<Refusal> safe = SafeStateStart(*command, now)) return *safe;
    std::optional<uint32_t> refused = CommandError(switches_.refuseAlways, *command);
    // Forcing overrides the refuse switch but not refuseAlways.
    if (!refused && !forced) refused = CommandError(switches_.refuse, *command);
    if (refused) {
        Put(kCommandError, *refused);
        return Refusal::Refused;
    }
    Running r;
    r.command = command;
    r.lastRefresh = now;
    // Decided at the start but reported by EndCommand or the hand-over: the command runs its time
    // and then fails.
    r.error = CommandError(switches_.fail, *command).value_or(0);
    for (const std::string& name : switches_.hang) r.endless |= Matches(name, *command);
    const std::string& name = command->name;
    int ms = timing_.commandMs;
    // From here on the running time is narrowed down by name. Later tests overwrite earlier ones,
    // so their order matters when a name fits several.
    if (command->watchdog || name.rfind("SYS_CV_TN_", 0) == 0) ms = timing_.tuningMs;
    if (name == "SYS_CV_EE_SAVE_USER" || name == "SYS_CV_EE_RESTORE" || name == "SYS_CV_EE_SAVE_FACTORY" ||
        name == "SYS_CV_EE_SAVE_DEFAULTS")
        ms = timing_.eepromMs;
    if (name.find("STOP_PLC") != std::string::npos || name == "SYS_CV_RUN_PLC") ms = timing_.plcMs;
    if (name.find("FIRMWARE_FILE") != std::string::npos && name.find("UNPACK") == std::string::npos) {
        // The file comes over the wire: the command lasts until it is there.
        imageIsFile_ = true;
        r.endless = true;
    }
    // A parameter file's start and end only open and close the transfer: the writes (and the end)
    // follow at once.
    if (name.find("_PARAM_FILE_") != std::string::npos) ms = 0;
    // The digital I/O set-up's start and end frame the function writes that follow at once.
    if (name.find("_GPIO_SETUP_") != std::string::npos) ms = 0;
    // The drive goes to its boot loader to take the image.
    if (name == "SYS_CV_DOWNLOAD_RQ_FROM_BOOT") PutNamed("fw_flash_state", kFlashBootLoader);
    if (name.find("UNPACK") != std::string::npos) {
        ms = timing_.unpackMs;
        unpackProgress_ = 0;
        // Erasing until the tester says it is done: a stage a test acts in, however slow it is.
        eraseHeld_ = switches_.eraseHeld;
        installHeld_ = switches_.installHeld;
        r.endless |= eraseHeld_ || installHeld_;
    }
    // May refuse the command or change its running time, which is why ms is passed by address and
    // the end is computed below.
    if (const std::optional<Refusal> motion = MotionCommandStart(*command, now, &ms)) return *motion;
    if (const std::optional<Refusal> inertia = InertiaCommandStart(*command, now, ms)) return *inertia;
    r.start = now;
    r.end = now + Ms(ms);
    // Without the switch, commands hand over as described. An empty text stops the hand-over for
    // all of them, and a name stops it for that command alone.
    const bool waits = !switches_.noWaitStatus ||
                       (!switches_.noWaitStatus->empty() && !Matches(*switches_.noWaitStatus, *command));
    // Commands with a wait status give the command variable free after a short time and go on in
    // the background. An endless one does not, since it is not meant to get any further.
    if (command->waitStatus != 0 && !r.endless && waits) r.statusAt = now + Ms(timing_.waitStatusMs);
    running_ = r;
    // A program can follow the run here: the number and the status 1 stay while the command runs,
    // and the error of the command before is cleared.
    Put(kCommand, value);
    Put(kCommandStatus, 1);
    Put(kCommandError, 0);
    FastTuningCommandStarted(*command, now);
    // The tuning runs that turn no axis of their own leave the wire mid-run as a move would.
    if (IsStillTuningRun(name)) ArmDropOff(now);
    return Refusal::None;
}

// Used both to arm the drop-off and to cancel it, so a name added here is covered at both ends.
bool SimDriveModel::IsStillTuningRun(const std::string& name) {
    return name == "SYS_CV_TN_STIMATORE_RL" || name == "SYS_CV_TN_STIMATORE_F" ||
           name == "SYS_CV_TN_FACTORY_LOOP" || name == "SYS_CV_TN_FACTORY_LOOP_TUNING";
}

// Ends the running command, by its time, its watchdog or the arrival of its file. A missed
// watchdog leaves its own error and no effect, a failure code given by switch is reported without
// effect, and otherwise CommandEffect does the work.
void SimDriveModel::EndCommand(int64_t at, bool lapsed) {
    // A copy, because running_ is emptied next, so that the effects below find no command running.
    const Running r = *running_;
    running_.reset();
    if (r.command && IsStillTuningRun(r.command->name) && moveKind_ == MoveKind::None) dropOffAt_.reset();
    Put(kCommand, 0);
    Put(kCommandStatus, 0);
    if (r.command) FastTuningCommandEnded(*r.command, at);
    InertiaCommandEnded(r.command, at, lapsed || r.error != 0);
    if (lapsed) {
        Put(kCommandError, kErrorWatchdog);
        return;
    }
    Put(kCommandError, r.error);
    if (r.command && r.command->name.find("UNPACK") != std::string::npos) unpackProgress_ = 100;
    if (r.error == 0) CommandEffect(*r.command, at);
}

// What a command changes once it has run without error. The tests run from exact names to
// patterns. The two branches with empty bodies have done their work in the condition, where the
// tuning and then the motion code say whether the command is theirs.
void SimDriveModel::CommandEffect(const SimCommand& command, int64_t at) {
    const std::string& name = command.name;
    if (name == "SYS_CV_EE_SAVE_USER") {
        SaveEeprom();
    } else if (name == "SYS_CV_EE_LOAD") {
        LoadEeprom();
    } else if (name == "SYS_CV_EE_RESTORE") {
        RestoreFactory();
        // RestoreFactory also fills the permanent copy, so the restart loads the factory values
        // and not the old settings.
        StartRestart(at);
    } else if (name == "SYS_CV_EE_RESTORE_RAM") {
        // Leaves the permanent copy alone, so the next restart brings the saved settings back.
        for (Var& v : vars_)
            if (v.desc->setting) v.ram = v.factory;
    } else if (name.rfind("SYS_CV_RESTART_FW", 0) == 0) {
        StartRestart(at);
    } else if (name.find("STOP_PLC") != std::string::npos || name == "SYS_CV_ERASE_PLC") {
        Put(kPlcStatus, 0);
    } else if (name == "SYS_CV_RUN_PLC") {
        Put(kPlcStatus, 1);
    } else if (name == "SYS_CV_EE_CLEAR_DATA_LOGGER") {
        diagHistory_.Clear();
    } else if (name == "SYS_CV_TUNING_MOVE_END") {
        moveEnd_.reset();
        Put(kCommandStatus, 0);
        EndTuningMove(at);
    } else if (TuningCommandEffect(command, at)) {
    } else if (MotionCommandEffect(command, at)) {
    } else {
        MaintenanceEffect(name);
    }
}

// ---------------------------------------------------------------------------------------
// Permanent memory and safe state of the maintenance dialogs

namespace {
// The drive refuses the safe-state command while the PLC is still on its way there.
constexpr uint32_t kErrorSafeStateOnItsWay = 14;

// A rfind that may match at position 0 alone is a test for a prefix: KP_IQ counts, MaxKP_IQ would
// not.
bool IsLoopParameter(const std::string& name) {
    for (const char* prefix : {"KP_", "KI_", "KFF_", "KD_"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}
}  // namespace

// No value lets the command go on. The first request while the PLC runs starts a delay and is
// refused, and so are repeats until the time is up. With a delay of 1000 ms, a request at 0 and
// one at 500 ms are refused, and one at 1000 ms goes through. Another command in between drops the
// wait, so it starts over.
std::optional<Refusal> SimDriveModel::SafeStateStart(const SimCommand& command, int64_t now) {
    if (command.name == "SYS_CV_ABORT_SAFE_STATE_PLC") {
        safeStateAt_.reset();
        return std::nullopt;
    }
    if (command.name.rfind("SYS_CV_RSSP_", 0) != 0 || !RoleVar(kPlcStatus) || Get(kPlcStatus) == 0) {
        safeStateAt_.reset();
        return std::nullopt;
    }
    if (!safeStateAt_) safeStateAt_ = now + Ms(timing_.safeStateMs);
    if (now < *safeStateAt_) {
        Put(kCommandError, kErrorSafeStateOnItsWay);
        return Refusal::Refused;
    }
    // Safe: the command runs and stops the program.
    safeStateAt_.reset();
    return std::nullopt;
}

// Returns false for a name it does not know. OnWrite calls it too, for the value 50 of the
// permanent memory variable, so the effects here must not count on a running command.
bool SimDriveModel::MaintenanceEffect(const std::string& name) {
    if (name == "SYS_CV_EE_LOAD_INIT_REG") {
        for (Var& v : vars_)
            if (v.desc->setting && IsLoopParameter(v.desc->name)) v.ram = v.eeprom;
    } else if (name == "SYS_CV_EE_RESTORE_NO_MOTOR") {
        RestoreFactory();
        // Has to follow RestoreFactory, which has just put the factory value back. The factory
        // copy itself is kept.
        if (const std::optional<size_t> motor = Index("MotorGuid")) {
            Var& v = vars_[*motor];
            v.ram = v.eeprom = Encode(v, 0);
        }
    } else if (name == "SYS_CV_EE_SAVE_DEFAULTS") {
        // The present settings become the factory values for later restores. The permanent copy is
        // not changed.
        for (Var& v : vars_)
            if (v.desc->setting) v.factory = v.ram;
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Permanent memory and restarts

void SimDriveModel::SaveEeprom() {
    // Variables not marked as settings are passed over, as in LoadEeprom and RestoreFactory, so
    // the three agree on what permanent memory holds.
    for (Var& v : vars_)
        if (v.desc->setting) v.eeprom = v.ram;
}

void SimDriveModel::LoadEeprom() {
    for (Var& v : vars_)
        if (v.desc->setting) v.ram = v.eeprom;
}

// Fills ram and the permanent copy alike, so the factory values also outlast a restart.
void SimDriveModel::RestoreFactory() {
    for (Var& v : vars_)
        if (v.desc->setting) v.ram = v.eeprom = v.factory;
}

// Makes the drive silent until restartEnd_, when Advance calls FinishRestart. The timed changes
// under way are dropped, so that none of them fires into the freshly started firmware.
void SimDriveModel::StartRestart(int64_t at) {
    restartEnd_ = at + Ms(timing_.restartMs);
    // A drive that drops off during the reboot.
    if (switches_.rebootSilentMs)
        restartEnd_ = *switches_.rebootSilentMs == 0 ? std::numeric_limits<int64_t>::max()
                                                     : at + Ms(static_cast<int>(*switches_.rebootSilentMs));
    running_.reset();
    stateAt_.reset();
    modeAt_.reset();
    moveEnd_.reset();
    eepromAt_.reset();
    tuningAt_.reset();
    plcAt_.reset();
    scope_.reset();
    // The state is set directly below and not through SetState, so the place the axis has reached
    // must be saved here, before moveStart_ goes.
    if (state_ == cia402::kOperationEnabled) position0_ = LiveValue(kPosition, at);
    moveStart_.reset();
    state_ = cia402::kNotReadyToSwitchOn;
    ResetMotion();
}

// The firmware is up again: parameters from permanent memory, everything else as at power-on.
void SimDriveModel::FinishRestart() {
    restartEnd_.reset();
    // Saved over the loop, which would overwrite it with a stored value; the outcome of a restore
    // is read after the restart.
    const int64_t eepromStatus = Get(kEepromStatus);
    for (Var& v : vars_) {
        // Settings come from permanent memory. Other variables that have a role or can be written
        // go back to their factory value. What is left, read-only and without a role, keeps its
        // bytes.
        if (v.desc->setting) {
            v.ram = v.eeprom;
        } else if (v.role != kPlain || v.desc->writable) {
            v.ram = v.factory;
        }
    }
    Put(kEepromStatus, eepromStatus);
    Put(kAlarm, dynamicAlarm_);
    Put(kWarning, dynamicWarning_);
    Put(kDynamicAlarm, dynamicAlarm_);
    Put(kDynamicWarning, dynamicWarning_);
    if (switches_.noHardwareEnable) Put(kHardwareEnable, 0);
    // The new firmware runs.
    PutNamed("fw_flash_state", kFlashFirmwareRunning);
    forcing_ = false;
    lastControlword_ = 0;
    // A cause that is still active puts the drive straight back into the fault state. Its bits
    // were stored again above, after the loop had reset them.
    state_ = dynamicAlarm_ ? cia402::kFault : cia402::kSwitchOnDisabled;
}

// ---------------------------------------------------------------------------------------
// Oscilloscope

// Trigger_Status: 2 records at once (Auto), 1 waits for the trigger on the first channel
// (Normal), 0 stops. The drive checks the set-up first and tells what is wrong in
// Cod_err_iniz_osc.
Refusal SimDriveModel::Arm(int64_t mode, int64_t now) {
    if (mode < 0 || mode > 2) return Refusal::Range;
    // An earlier capture is dropped first, even when the new set-up turns out to be wrong.
    scope_.reset();
    Put(kTriggerStatus, 0);
    if (mode == 0) return Refusal::None;
    // A description without a channel count records one channel.
    const int64_t channels = RoleVar(kChannels) ? Get(kChannels) : 1;
    const int64_t maximum = Get(kMaxBuffer);
    // 1 stands for too little memory, 2 for a bad channel count, and 4 and up for an unknown
    // channel: if the second channel is unknown, k is 1 and the error 5.
    uint16_t error = 0;
    if (channels < 1 || channels > 4) {
        error = 2;
    } else if (maximum < 4) {
        error = 1;
    } else {
        for (int k = 0; k < channels && error == 0; ++k) {
            const int64_t code = Get(kChannel1 + k);
            bool known = false;
            for (const SimScopeChannel& c : description_.scopeChannels) known |= c.code == code;
            if (!known) error = static_cast<uint16_t>(4 + k);
        }
    }
    Put(kCaptureError, error);
    // The write itself succeeds. The program learns of the wrong set-up from the error variable
    // and from the trigger status staying 0.
    if (error != 0) return Refusal::None;
    Scope s;
    s.slots = static_cast<int>(channels);
    // Three channels share the memory as four would. Of 4096 words each then gets 1024, two
    // channels get 2048 each, and one gets the whole.
    s.region = static_cast<uint32_t>(maximum / (channels == 3 ? 4 : channels));
    // A percentage, held between 0 and 100: 10 percent of 4096 samples are 409 before the trigger,
    // the fraction being dropped.
    s.preSamples = static_cast<uint32_t>(s.region * std::clamp<int64_t>(Get(kPretrigger), 0, 100) / 100);
    // Microseconds between samples. Both factors count as at least 1, because dt is a divisor and
    // the step of the trigger search, where 0 would divide by zero or loop without end.
    s.dt = std::max<int64_t>(1, Get(kScanTime)) * std::max<int64_t>(1, Get(kPrescaler));
    for (int k = 0; k < s.slots; ++k) s.codes[k] = static_cast<int32_t>(Get(kChannel1 + k));
    s.memory.assign(static_cast<size_t>(maximum), 0);
    if (mode == 2) {
        // Placed so that the first sample, preSamples before the trigger, falls on the moment of
        // arming.
        s.triggerAt = now + s.preSamples * s.dt;
        s.endAt = now + s.region * s.dt;
        Put(kTriggerStatus, 2);
    } else {
        // The search begins late enough that the samples before the trigger all lie after the
        // arming.
        s.searchFrom = now + s.preSamples * s.dt;
        Put(kTriggerStatus, 1);
    }
    scope_ = std::move(s);
    return Refusal::None;
}

// More than a query: it remembers in found and searchFrom how far it has looked, so the next call
// goes on from there. It gives the end of a running record, or a trigger found up to now.
std::optional<int64_t> SimDriveModel::ScopeNextEvent(int64_t now) {
    if (!scope_) return std::nullopt;
    Scope& s = *scope_;
    const int64_t status = Get(kTriggerStatus);
    if (status == 2) return s.endAt;
    if (status != 1) return std::nullopt;
    if (s.found) return s.found;
    if (now < s.searchFrom) return std::nullopt;
    // Walk the trigger channel sample by sample since the last look; a level that is never
    // crossed costs at most a bounded walk per look.
    constexpr int64_t kMaxSteps = 2000000;
    int64_t from = s.searchFrom;
    if ((now - from) / s.dt > kMaxSteps) from = now - kMaxSteps * s.dt;
    double level = 0.0;
    bool isFloat = false;
    for (const SimScopeChannel& c : description_.scopeChannels)
        if (c.code == s.codes[0]) isFloat = c.isFloat;
    // The level variable holds 32 plain bits. Whether they are a float or a signed integer depends
    // on the first channel, which is the trigger channel.
    const auto raw = static_cast<uint32_t>(Get(kTriggerLevel));
    if (isFloat) {
        float f = 0;
        std::memcpy(&f, &raw, sizeof f);
        level = f;
    } else {
        level = static_cast<int32_t>(raw);
    }
    const bool rising = Get(kTriggerSlope) != 0;
    // The sample before the first one looked at, so that a crossing between two looks is not
    // missed.
    double previous = SignalAt(s.codes[0], from - s.dt);
    for (int64_t t = from; t <= now; t += s.dt) {
        const double value = SignalAt(s.codes[0], t);
        // Asks for a crossing and not for a level. A signal that is already above a rising
        // trigger's level has to fall below it first.
        if (rising ? previous < level && value >= level : previous > level && value <= level) {
            s.found = t;
            return t;
        }
        previous = value;
        s.searchFrom = t + s.dt;
    }
    return std::nullopt;
}

// Fills the capture memory in one go at the end. The samples are computed for their own past
// times, so nothing has to be recorded while the time runs. The channels lie one after the other,
// region words each.
void SimDriveModel::CompleteCapture() {
    Scope& s = *scope_;
    for (int slot = 0; slot < s.slots; ++slot) {
        bool isFloat = false;
        for (const SimScopeChannel& c : description_.scopeChannels)
            if (c.code == s.codes[slot]) isFloat = c.isFloat;
        for (uint32_t k = 0; k < s.region; ++k) {
            const size_t at = static_cast<size_t>(slot) * s.region + k;
            if (at >= s.memory.size()) break;
            // Sample 0 lies preSamples steps before the trigger, and sample number preSamples is
            // the trigger itself.
            const int64_t t = s.triggerAt + (static_cast<int64_t>(k) - s.preSamples) * s.dt;
            const double value = SignalAt(s.codes[slot], t);
            uint32_t word = 0;
            // A word carries either the bits of a float or a rounded integer. The integer is held
            // within 32 bits first, because converting a larger value would not give a usable
            // number.
            if (isFloat) {
                const float f = static_cast<float>(value);
                std::memcpy(&word, &f, sizeof word);
            } else {
                word = static_cast<uint32_t>(static_cast<int32_t>(
                    std::llround(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                            static_cast<double>(std::numeric_limits<int32_t>::max())))));
            }
            s.memory[at] = word;
        }
    }
    // The sign that the data is there; CaptureBuffer returns nothing under another status.
    Put(kTriggerStatus, 3);
}

// Buffer_n reads the capture memory from its n-th quarter on, as far as one channel's share.
std::vector<uint8_t> SimDriveModel::CaptureBuffer(int number) const {
    if (!scope_ || Get(kTriggerStatus) != 3) return {};
    const Scope& s = *scope_;
    // Starts are fixed at quarters, while the length follows the channel count. With 4096 words
    // and two channels, Buffer_1 gives words 0 to 2047, and the second channel begins at word
    // 2048, which is where Buffer_3 starts.
    const size_t start = static_cast<size_t>(number - 1) * (s.memory.size() / 4);
    const size_t end = std::min(s.memory.size(), start + s.region);
    std::vector<uint8_t> out;
    out.reserve((end - start) * 4);
    for (size_t k = start; k < end; ++k)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(s.memory[k] >> (8 * b)));
    return out;
}

// ---------------------------------------------------------------------------------------
// Program virtual machine

// ---- drive-program identity ----
SimDriveModel::ProgramIdentityFields SimDriveModel::ProgramIdentityLocked() const {
    ProgramIdentityFields id;
    id.checksum = 0x5EED1234;
    id.number = 3;
    id.revision = "Rev. 3";
    if (const auto name = Index("PE_user_program_name")) {
        const std::vector<uint8_t>& bytes = vars_[*name].ram;
        // The name ends at the first zero byte, or at the end of the variable when it fills it.
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
        id.name.assign(bytes.begin(), end);
    }
    if (const auto key = Index("PE_data_key"))
        id.dataKey = static_cast<uint32_t>(Decode(vars_[*key], vars_[*key].ram));
    return id;
}

// An item of commands 3 and 4: offset (4), size (4), area (2), bit number (1), last-item flag (1).
std::vector<uint8_t> SimDriveModel::AnswerVm(const std::vector<uint8_t>& command) {
    // A message has a 4-byte header: byte 0 comes back unchanged in the answer, byte 1 is the
    // command code, and bytes 2 and 3 are the length of the data, low byte first. The answer is
    // built the same way, with the length filled in at the end. Commands 3 and 4 reach the same
    // areas_ as the area variables do.
    constexpr size_t kItem = 12;
    constexpr uint16_t kBadLength = 1, kBadArea = 2, kOutOfArea = 3, kTooLong = 4, kUnknown = 5;
    auto word = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); };
    auto dword = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    std::vector<uint8_t> answer(4, 0);
    // Too short for a header, so the answer is four zero bytes.
    if (command.size() < 4) return answer;
    answer[0] = command[0];
    const uint8_t code = command[1];
    answer[1] = code;
    // Counted before the checks, so requests that fail count too. Codes of 8 and above are left
    // out to stay within the counters.
    if (code < 8) ++vmCounts_[code];
    auto fail = [&](uint16_t error) {
        // Drops data gathered so far. A failure is a bare header with the top bit set on the code
        // and the error number in place of the length: code 3 with an area out of bounds answers
        // 83 03 00 after the first byte.
        answer.resize(4);
        answer[1] = static_cast<uint8_t>(code | 0x80);
        answer[2] = static_cast<uint8_t>(error & 0xFF);
        answer[3] = static_cast<uint8_t>(error >> 8);
        return answer;
    };
    const uint32_t length = word(&command[2]);
    // The first test keeps the reads below inside the received bytes. Its subtraction cannot wrap,
    // because at least four bytes were made sure of above.
    if (length > command.size() - 4 || length > vmMessageSize_ - 4u) return fail(kBadLength);
    const uint8_t* data = command.data() + 4;
    // The bytes of an item inside its area, or null.
    auto at = [&](const uint8_t* item, uint32_t* size) -> uint8_t* {
        const uint32_t offset = dword(item);
        *size = dword(item + 4);
        const uint32_t area = word(item + 8);
        if (area > 2) return nullptr;
        // Added in 64 bits, so that a large offset and size cannot wrap round to a small sum and
        // pass the test.
        if (static_cast<uint64_t>(offset) + *size > areas_[area].size()) return nullptr;
        return areas_[area].data() + offset;
    };
    switch (code) {
        case 1: {
            // Length word, protocol version, major version (old style), largest message.
            // ---- drive-program identity: the old opening has no full version ----
            const bool old = switches_.vmShortRecord;
            const uint16_t fields[4] = {static_cast<uint16_t>(old ? 8 : 14), 2, 1, vmMessageSize_};
            // The first field lands in bytes 2 and 3, the header's length: 8 data bytes make an
            // answer of 12, 14 make one of 18. This case therefore returns directly and does not
            // need the length filled in at the end.
            answer.resize(old ? 12 : 18, 0);
            for (int i = 0; i < 4; ++i) {
                answer[2 + 2 * i] = static_cast<uint8_t>(fields[i] & 0xFF);
                answer[3 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
            }
            answer[10] = 0;  // little-endian
            answer[11] = 0;
            if (old) return answer;
            const uint16_t version[3] = {1, 4, 2};
            for (int i = 0; i < 3; ++i) {
                answer[12 + 2 * i] = static_cast<uint8_t>(version[i] & 0xFF);
                answer[13 + 2 * i] = static_cast<uint8_t>(version[i] >> 8);
            }
            return answer;
        }
        case 3: {
            if (length == 0 || length % kItem != 0) return fail(kBadLength);
            // The bytes of the items follow one another in the order asked for, without
            // separators. One bad item fails the whole request.
            for (uint32_t i = 0; i < length; i += kItem) {
                if (word(data + i + 8) > 2) return fail(kBadArea);
                uint32_t size = 0;
                const uint8_t* bytes = at(data + i, &size);
                if (!bytes) return fail(kOutOfArea);
                // Tested before the bytes are added: the data gathered so far and the new item
                // must fit the largest message less its header.
                if (answer.size() - 4 + size > vmMessageSize_ - 4u) return fail(kTooLong);
                answer.insert(answer.end(), bytes, bytes + size);
            }
            break;
        }
        case 4: {
            if (length < kItem) return fail(kBadLength);
            if (word(data + 8) > 2) return fail(kBadArea);
            uint32_t size = 0;
            uint8_t* bytes = at(data, &size);
            if (!bytes) return fail(kOutOfArea);
            // The second length check needs the item's size, which is known to be within its area
            // only now. It makes sure that the bytes to write really came along.
            if (length < kItem + size) return fail(kBadLength);
            const uint8_t bit = data[10];
            // One byte with a bit number below 8 changes that bit alone. Bit 3 gives the mask
            // 0x08, so a data byte of 0 turns 0xFF into 0xF7. A bit number of 8 or more writes the
            // whole byte.
            if (size == 1 && bit < 8) {
                const uint8_t mask = static_cast<uint8_t>(1u << bit);
                bytes[0] = static_cast<uint8_t>(data[kItem] ? bytes[0] | mask : bytes[0] & ~mask);
            } else {
                std::copy_n(data + kItem, size, bytes);
            }
            break;
        }
        // ---- drive-program identity ----
        // 2: data key, program checksum, program number, the name to the end of the answer;
        // 5: data key, checksum, name and revision text in 32 bytes each. The fields are full when the
        // texts are: a 32-byte text has no terminator.
        case 2:
        case 5: {
            const ProgramIdentityFields id = ProgramIdentityLocked();
            auto put32 = [&answer](uint32_t v) {
                for (int b = 0; b < 4; ++b) answer.push_back(static_cast<uint8_t>(v >> (8 * b)));
            };
            put32(id.dataKey);
            put32(id.checksum);
            if (code == 2) {
                answer.push_back(static_cast<uint8_t>(id.number & 0xFF));
                answer.push_back(static_cast<uint8_t>(id.number >> 8));
                answer.insert(answer.end(), id.name.begin(), id.name.end());
            } else {
                // Each text is cut to 32 bytes and filled up with zeros, so the fields after the
                // checksum sit at fixed places. In command 2 the name keeps its own length, and
                // the message length tells where it ends.
                for (const std::string* text : {&id.name, &id.revision}) {
                    std::string field = text->substr(0, 32);
                    field.resize(32, '\0');
                    answer.insert(answer.end(), field.begin(), field.end());
                }
            }
            if (answer.size() > vmMessageSize_) return fail(kTooLong);
            break;
        }
        default:
            return fail(kUnknown);
    }
    // The length counts the data without the header, as in the request.
    const size_t n = answer.size() - 4;
    answer[2] = static_cast<uint8_t>(n & 0xFF);
    answer[3] = static_cast<uint8_t>(n >> 8);
    return answer;
}

}  // namespace drivesim
