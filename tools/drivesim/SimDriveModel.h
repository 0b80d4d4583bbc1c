#pragma once

// The behaviour of the simulated drive, laid out by a drive description: its variables with their
// values, permanent memory and factory defaults, and what the drive does when they are written:
// the CiA 402 state machine, modes of operation, system commands, permanent memory, the PLC
// program, the oscilloscope and live values that move with time. Every wire (Modbus registers,
// fieldbus objects) reaches the same state. Time is taken from a clock, so tests run it in
// simulated time; nothing runs on a thread of its own: the state catches up with the clock at
// every access.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "tools/drivesim/Cia402.h"
#include "tools/drivesim/SimDescription.h"
#include "tools/drivesim/SimDiagHistory.h"
#include "tools/drivesim/SimSwitches.h"

namespace drivesim {

// Why the drive refused an access; each wire shows it in its own way.
enum class Refusal {
    None,
    NoObject,    // no such variable
    ReadOnly,    // written but not writable
    WriteOnly,   // read but not readable
    Range,       // value outside what the drive takes
    Length,      // wrong number of bytes
    Busy,        // another command runs
    Refused,     // the command is refused (the drive's error word tells why)
    WrongState,  // not in the drive's present state
    Silent,      // the drive does not answer at all
};

// The refusal as the write log names it: "ok", "range", "read-only", ...
const char* RefusalName(Refusal refusal);

// One write the drive received, in the order of arrival: what a test checks as "what the drive got".
struct SimWrite {
    std::string name;
    std::optional<int64_t> value;  // variables of 1 to 4 bytes: the value as the drive reads it
    std::vector<uint8_t> bytes;    // other values: their first 64 bytes
    size_t size = 0;               // bytes received
    Refusal refusal = Refusal::None;

    // "NAME VALUE RESULT": the value in decimal, else "0x" and the bytes in hex (longer values
    // "bytes:N"); RESULT is RefusalName.
    std::string Line() const;
};

uint32_t SdoAbortOf(Refusal refusal);
uint8_t ModbusExceptionOf(Refusal refusal);
// What the drive's last access error word ("ModbusError") holds after a refusal.
uint16_t DriveErrorOf(Refusal refusal);

// How long things take, in ms.
struct SimTiming {
    int eepromMs = 800;      // one save of the parameters in permanent memory
    int restartMs = 2500;    // a firmware restart, during which the drive answers nothing
    int commandMs = 300;     // an ordinary system command
    int tuningMs = 3000;     // an estimator or tuning command, and the tuning command word
    int watchdogMs = 2000;   // a watchdog command without refresh stops after this
    int waitStatusMs = 300;  // a move command reaches its wait status
    int moveMs = 10000;      // a move that nobody ends stops after this
    int modeMs = 50;         // the mode display follows a new mode
    int plcMs = 300;         // the PLC program stops or starts
    int quickStopMs = 100;   // the quick stop ramp
    int faultReactionMs = 50;
    int startMs = 100;  // not ready to switch on, then switch-on disabled
    // ---- safe state of the PLC ----
    int safeStateMs = 2000;  // a running PLC program reaches its safe state
    int unpackMs = 1500;     // a firmware unpack command
    // ---- motion ----
    int phasingMs = 4000;        // a feedback sensor phasing run
    int phasingTestMs = 2000;    // a phasing test
    int dropOffMs = 500;         // drop-off-mid-move: the drive goes silent this long into a move
    int tuningAcceleration = 0;  // counts/s² of a tuning move (0: ten times its speed)
};

class SimDriveModel {
  public:
    explicit SimDriveModel(platform::Clock& clock = platform::SystemClock());
    ~SimDriveModel();
    SimDriveModel(const SimDriveModel&) = delete;
    SimDriveModel& operator=(const SimDriveModel&) = delete;

    bool Load(const std::filesystem::path& file, std::string* error);
    bool LoadText(std::string_view text, std::string* error);
    const SimDescription& Description() const { return description_; }
    // Names the behaviour is bound to that the description lacks (the behaviour is then left out).
    std::vector<std::string> MissingNames() const;

    // Switches take effect at once; call them before the drive is served.
    bool Apply(const SimSwitches& switches, std::string* error);
    bool ApplySwitch(const std::string& text, std::string* error);
    SimTiming& Timing() { return timing_; }

    struct Answer {
        Refusal refusal = Refusal::None;
        std::vector<uint8_t> bytes;  // little-endian value, text or domain content
    };

    // Accesses by name, as a wire makes them (the behaviour runs).
    Answer Read(const std::string& name);
    // A silence of no-answer or no-answer-mid-move ends now: the drive answers again, going on
    // where it stood; a held flash erase ends too (SIGUSR1 to the program).
    void EndSilence();
    Refusal Write(const std::string& name, const std::vector<uint8_t>& bytes);
    std::optional<int64_t> ReadValue(const std::string& name);
    // A read as a wire makes it, with its number: the answer and the value of one access.
    struct NumberAnswer {
        Refusal refusal = Refusal::None;
        int64_t value = 0;
    };
    NumberAnswer ReadNumber(const std::string& name);
    Refusal WriteValue(const std::string& name, int64_t value);
    // A value, its permanent copy and its factory default, set without any behaviour.
    bool Set(const std::string& name, int64_t value);
    bool SetText(const std::string& name, const std::string& text);

    // Fault causes: the alarm bits latch until a fault reset; an active cause keeps the fault.
    void RaiseFault(uint32_t bits, bool stillActive);
    void ClearFaultCause(uint32_t bits);
    void RaiseWarning(uint32_t bits, bool stillActive);
    void ClearWarningCause(uint32_t bits);

    bool Answers();
    cia402::State State();

    // Every write that reached the drive (not those a mute drive ignored), oldest first; the
    // newest 100000 are kept. The switch write-log=FILE also appends each one to a file.
    std::vector<SimWrite> Writes() const;
    void ClearWrites();

    // Modbus: values of up to four bytes lie in one or two registers (low word first); longer
    // values are SDO objects and domains domain objects at their start address.
    enum class RegisterKind { None, Word, Long, Domain };
    RegisterKind KindAt(uint16_t address) const;
    // Each register of the range: its value when the drive describes it, none when not.
    Refusal ReadRegisters(uint16_t first, uint16_t count, std::vector<std::optional<uint16_t>>& out);
    // Writes the described registers of the range (owned tells which); the others are left to
    // the caller.
    Refusal WriteRegisters(uint16_t first, const std::vector<uint16_t>& values, std::vector<bool>& owned);
    Answer ReadAt(uint16_t address);
    Refusal WriteAt(uint16_t address, const std::vector<uint8_t>& bytes);
    bool WritableAt(uint16_t address) const;
    // A frame of a firmware image sent to this address came: how late the wire answers it (0: at
    // once), and false when the drive falls silent with it (fw-silent-image).
    bool ImageFrame(uint16_t address, int64_t* lateMs);

    // Fieldbus objects (CANopen index and sub-index); none when the drive describes no such object.
    std::optional<Answer> ReadObject(uint16_t index, uint8_t sub);
    std::optional<Refusal> WriteObject(uint16_t index, uint8_t sub, const uint8_t* data, size_t size);

    // Program virtual machine: a command written to "VmCommand" is answered in "VmAnswer"
    // (little-endian, protocol 2). Commands: 1 opening, 3 read items of the program areas,
    // 4 write one item. The largest message is set before the drive is served.
    void SetVmMessageSize(uint16_t bytes) { vmMessageSize_ = bytes; }
    uint64_t VmCommands(uint8_t command) const { return command < 8 ? vmCounts_[command].load() : 0; }

    // Diagnosis history: what the described history cells serve; body runs under the drive's lock.
    template <typename F>
    void WithDiagHistory(F&& body) {
        std::lock_guard lock(mutex_);
        body(diagHistory_);
    }

  private:
    struct Var {
        const SimVariable* desc = nullptr;
        int role = 0;
        std::vector<uint8_t> ram, eeprom, factory;
    };
    struct Running {
        const SimCommand* command = nullptr;
        int64_t end = 0;
        bool endless = false;
        std::optional<int64_t> statusAt;
        int64_t lastRefresh = 0;
        uint32_t error = 0;
        int64_t start = 0;
    };
    struct Scope {
        int slots = 1;
        uint32_t region = 0;
        uint32_t preSamples = 0;
        int64_t dt = 50;
        int64_t searchFrom = 0;
        int64_t triggerAt = 0;
        int64_t endAt = 0;
        int32_t codes[4] = {};
        std::optional<int64_t> found;
        std::vector<uint32_t> memory;
    };

    bool Build(std::string* error);
    int64_t Now() const;
    void Advance(int64_t now);
    void Fire(int which, int64_t at);
    std::optional<int64_t> SystemNextEvent() const;
    std::optional<int64_t> ScopeNextEvent(int64_t now);
    bool SilentAt(int64_t now) const;

    std::optional<size_t> Index(const std::string& name) const;
    std::optional<size_t> RoleVar(int role) const;
    int64_t Get(int role) const;
    void Put(int role, int64_t value);
    int64_t Decode(const Var& v, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> Encode(const Var& v, int64_t value) const;
    std::vector<uint8_t> BytesOf(size_t index, int64_t now);
    double LiveValue(int role, int64_t t) const;
    double SignalAt(int32_t code, int64_t t) const;

    Answer ReadLocked(size_t index);
    Refusal WriteLocked(size_t index, std::vector<uint8_t> bytes);
    Refusal WriteReceived(size_t index, std::vector<uint8_t> bytes, int64_t now);
    void LogWrite(size_t index, const std::vector<uint8_t>& bytes, Refusal refusal);
    Refusal Refuse(Refusal refusal);
    Refusal OnWrite(Var& v, int64_t value, int64_t now);

    void SetState(cia402::State next, int64_t now);
    void FaultLocked(uint32_t bits, bool active, int64_t now);
    Refusal StartCommand(uint32_t value, int64_t now);
    void EndCommand(int64_t at, bool lapsed);
    void CommandEffect(const SimCommand& command, int64_t at);
    void StartRestart(int64_t at);
    void FinishRestart();
    void SaveEeprom();
    void LoadEeprom();
    void RestoreFactory();
    // ---- permanent memory and safe state of the maintenance dialogs ----
    // The start of a safe-state command while the PLC is on its way (error 14), or none to go on.
    std::optional<Refusal> SafeStateStart(const SimCommand& command, int64_t now);
    bool MaintenanceEffect(const std::string& name);
    Refusal Arm(int64_t mode, int64_t now);
    void CompleteCapture();
    std::vector<uint8_t> CaptureBuffer(int number) const;
    std::optional<uint32_t> CommandError(const std::map<std::string, uint32_t>& table,
                                         const SimCommand& command) const;
    bool Matches(const std::string& text, const SimCommand& command) const;
    // ---- capture units A and B ----
    // Armed by "CptASettings"/"CptBSettings" (1 single, 2 repetitive, 3 capture now, 0 stop); an
    // edge of the unit's digital trigger input latches its three chosen variables.
    struct CaptureUnit {
        bool armed = false;
        bool repetitive = false;
        int64_t from = 0;
    };
    Refusal StartCapture(int unit, int64_t command, int64_t now);
    std::optional<int64_t> CaptureEdge(int unit) const;
    std::optional<int64_t> CaptureNextEvent() const;
    void FireCapture(int64_t at);
    void Latch(int unit, int64_t at);
    int64_t NamedValue(const std::string& name) const;
    void PutNamed(const std::string& name, int64_t value);
    CaptureUnit captures_[2];

    platform::Clock& clock_;
    const int64_t origin_;
    mutable std::mutex mutex_;
    SimDescription description_;
    SimTiming timing_;
    SimSwitches switches_;
    std::vector<Var> vars_;
    std::deque<SimWrite> writes_;
    std::FILE* writeLog_ = nullptr;
    std::map<std::string, size_t> byName_;
    std::map<uint16_t, std::pair<size_t, int>> registers_;  // register -> variable, word
    std::map<uint16_t, size_t> objectsAt_;                  // long values and domains
    std::map<uint32_t, size_t> byBusKey_;
    std::vector<std::optional<size_t>> roles_;

    cia402::State state_ = cia402::kSwitchOnDisabled;
    uint16_t lastControlword_ = 0;
    std::optional<int64_t> stateAt_;
    cia402::State stateNext_ = cia402::kSwitchOnDisabled;
    std::optional<int64_t> modeAt_;
    int64_t pendingMode_ = 0;
    std::optional<int64_t> moveStart_;
    double position0_ = 0;
    uint32_t dynamicAlarm_ = 0, dynamicWarning_ = 0;

    std::optional<Running> running_;
    bool forcing_ = false;
    std::optional<int64_t> moveEnd_;
    std::optional<int64_t> eepromAt_;
    std::optional<int64_t> restartEnd_;
    // The end of the silence the first frame of a firmware image began (fw-silent-image).
    std::optional<int64_t> imageSilentEnd_;
    // The end of the silence the second capture buffer's upload began (upload-silent).
    std::optional<int64_t> uploadSilentEnd_;
    // The second capture buffer's next upload is refused (upload-refused).
    bool uploadRefusalArmed_ = false;
    // Firmware download: the unpack's progress (0..100) once it ended; the images taken.
    int64_t unpackProgress_ = 0;
    // A held flash erase not yet ended (fw-unpack=MS:hold).
    bool eraseHeld_ = false;
    // A held install not yet let go (fw-unpack=MS:ERASE:hold).
    bool installHeld_ = false;
    int firmwareImages_ = 0;
    // The send command announced the image as a file for the unpack: no restart after it.
    bool imageIsFile_ = false;
    std::optional<int64_t> tuningAt_;
    std::optional<int64_t> plcAt_;
    int64_t plcNext_ = 0;
    std::optional<Scope> scope_;
    std::vector<uint8_t> areas_[3];
    SimDiagHistory diagHistory_;  // diagnosis history
    // ---- safe state of the PLC ----
    std::optional<int64_t> safeStateAt_;
    // ---- motion (SimMotion.cpp) ----
    // In the tuning mode (-127), in a reference session (a manual profile command handed over at
    // state 1500) and during a phasing run, the axis moves only as commanded: one move at a time,
    // stopped by the stop value, a disable, a quick stop or a fault. Otherwise it follows the
    // fixed curve of LiveValue while operation is enabled.
    struct AxisMove {
        int64_t start = 0;
        double from = 0;
        double distance = 0;  // counts, signed
        double speed = 0;     // counts/s
        double accel = 0;     // counts/s², 0: the speed at once
        bool endless = false;
        int64_t End() const;
        double At(int64_t t) const;
        double SpeedAt(int64_t t) const;
    };
    enum class MoveKind { None, Tuning, Reference, Profile, Velocity, Generator, Estimator };
    // The axis position as read (the fixed curve or the commanded axis).
    double PositionAt(int64_t t) const;
    double AxisPosition(int64_t t) const;
    double AxisVelocity(int64_t t) const;
    void UpdateAxisHold(int64_t now);
    void StopAxis(int64_t now, bool aborted);
    std::optional<Refusal> TuningWrite(Var& v, int64_t value, int64_t now);
    std::optional<Refusal> ReferenceWrite(Var& v, int64_t value, int64_t now);
    void StartMove(MoveKind kind, double distance, double speed, double accel, int64_t now);
    void EnableByItself(int64_t now);
    void DisableByItself(int64_t now);
    void MotionStateChanged(cia402::State before, cia402::State after, int64_t now);
    std::optional<int64_t> MotionNextEvent() const;
    void FireMotion(int64_t at);
    std::optional<int64_t> MotionValue(const Var& v, int64_t now) const;
    // A command of the motion's own starts (nullopt: not one of them, or it may start), hands over
    // at its wait status (true: a reference session began), ends.
    std::optional<Refusal> MotionCommandStart(const SimCommand& command, int64_t now, int* ms);
    // The inertia estimators' turn of the motor (SimInertia.cpp).
    std::optional<Refusal> InertiaCommandStart(const SimCommand& command, int64_t now, int ms);
    void InertiaMoveStopped(int64_t now, bool aborted);
    void EndInertiaMove(int64_t at);
    void InertiaCommandEnded(const SimCommand* command, int64_t at, bool failed);
    bool MotionHandOver(const SimCommand& command, int64_t at);
    bool MotionCommandEffect(const SimCommand& command, int64_t at);
    double ElectricAngleAt(int64_t t, bool sensor) const;
    void ResetMotion();
    // Profile moves and the function generator (SimProfile.cpp): a controlword while operation is
    // enabled (new set-point, halt) in profile position, a target velocity in profile velocity, a
    // reference selected in the tuning mode with "TuningRegulatorCommand" 10 to 50.
    void ProfileControlword(uint16_t word, uint16_t previous, int64_t now);
    std::optional<Refusal> ProfileWrite(Var& v, int64_t value, int64_t now);
    void StartVelocity(int32_t velocity, int64_t now);
    // "SYS_CV_TUNING_MOVE_END": a reference session or a move of the function generator ends, the
    // axis stops and the drive disables itself.
    void EndTuningMove(int64_t at);
    // The statusword's set-point acknowledge (0x1000) and target reached (0x400).
    uint16_t ProfileStatusBits() const;
    bool setpointAck_ = false;
    bool targetReached_ = true;
    // The two bits show once a profile move or the generator ran since operation was enabled.
    bool profileUsed_ = false;
    // A profile move was commanded since operation was enabled: the axis moves only as commanded.
    bool profileHeld_ = false;
    bool axisHeld_ = false;
    double axisAt_ = 0;
    std::optional<AxisMove> axisMove_;
    MoveKind moveKind_ = MoveKind::None;
    // An inertia estimator holds the axis while it runs.
    bool inertiaHold_ = false;
    std::string referenceName_;
    bool referenceSession_ = false;
    // The drive put itself into the tuning mode for a tuning move: the mode display before.
    std::optional<int64_t> ownTuningMode_;
    // A phasing run (0 phasing, 1 test) of the running command, and its start.
    int phasingKind_ = -1;
    int64_t phasingStart_ = 0;
    double phasingError_ = 123;  // tenths of a degree between the sensor and the commanded angle
    // drop-off-mid-move and no-answer-mid-move: when the drive leaves the wire.
    void ArmDropOff(int64_t now);
    static bool IsStillTuningRun(const std::string& name);
    std::optional<int64_t> dropOffAt_;
    bool droppedOff_ = false;
    // ---- tuning estimators (SimTuning.cpp) ----
    // The results an estimator or tuning command leaves when it ends; false: not one of them.
    bool TuningCommandEffect(const SimCommand& command, int64_t at);
    // The inertia estimators move the motor: they enable the drive while they run, a disable
    // cancels them, and the end of the tuning move disables the drive they enabled.
    void FastTuningCommandStarted(const SimCommand& command, int64_t now);
    void FastTuningCommandEnded(const SimCommand& command, int64_t at);
    void FastTuningStateChanged(cia402::State before, cia402::State after, int64_t now);
    bool estimatorEnabled_ = false;
    // The last resonance estimation's frequency response: 32-bit floats, little-endian.
    std::vector<uint8_t> FrequencyResponse() const;
    // ---- auto tune (SimTuningMotion.cpp) ----
    // "TuningRegulatorCommand" 1 or 2 in the tuning mode: a tuning move (nullopt: not one).
    std::optional<Refusal> AutoTuneWrite(Var& v, int64_t value, int64_t now);
    // The tuning move ended: a whole run leaves its inertia.
    void AutoTuneEnded(bool aborted);
    int64_t autoTune_ = 0;  // the running auto tune's command, 0 none
    // Program virtual machine
    std::vector<uint8_t> AnswerVm(const std::vector<uint8_t>& command);
    // ---- drive-program identity ----
    struct ProgramIdentityFields {
        uint32_t dataKey = 0, checksum = 0;
        uint16_t number = 0;
        std::string name, revision;
    };
    // From "PE_user_program_name" and "PE_data_key" when described (caller holds the lock).
    ProgramIdentityFields ProgramIdentityLocked() const;
    uint16_t vmMessageSize_ = 128;
    std::atomic<uint64_t> vmCounts_[8] = {};
    // ---- supply unit (SimSupply.cpp) ----
    // A write to a supply unit (class "supply"): its parameters take writes only while the unlock
    // key is in "TestEnablingKey"; the brake test and the brake selector act here. Nullopt: not one
    // of these, the ordinary behaviour goes on.
    std::optional<Refusal> SupplyWrite(Var& v, int64_t value);
};

// The value of "TestEnablingKey" under which a supply unit takes parameter writes.
inline constexpr int64_t kSupplyUnlockKey = 0x1D4E7A93;

}  // namespace drivesim
