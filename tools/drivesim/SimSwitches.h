#pragma once

// Switches that make the simulated drive misbehave on purpose, given on the command line
// (--inject) or in a map file (inject). Each is NAME or NAME=ARGUMENT:
//
//   no-answer[=AFTER[:FOR]]   the drive answers nothing, from AFTER ms after the start (0) for FOR ms
//                             (for ever)
//   state=N                   the drive starts in CiA 402 state N (0..7; 6 and 7 with a fault)
//   stuck-state               the controlword changes no state
//   mode-stuck                the mode of operation display does not follow the mode
//   no-hw-enable              the hardware enable input is off
//   fault[=BITS]              a fault (alarm bits, default 1) is raised at the start
//   warning[=BITS]            a warning (bits, default 1) is active from the start
//   refuse=CMD[:ERR]          the system command is refused with error ERR (default 8); forcing lifts it
//   refuse-always=CMD[:ERR]   the same, and forcing does not help
//   fail=CMD[:ERR]            the command runs and ends with error ERR (default 20); CMD may be
//                             GestEEprom for the permanent-memory command word
//   hang=CMD                  the command never ends; CMD may be TuningRegulatorCommand
//   busy[=CMD]                the drive is busy with a command that never ends (default: the first)
//   slow-eeprom[=MS]          permanent memory takes MS ms (default 6000) per save and restart
//   no-system-manager         the system command word cannot be read
//   diag-messages=N           N messages are in the diagnosis history at the start
//   diag-wrap                 the diagnosis history's ring has wrapped (more messages than slots)
//   diag-newest=SLOT          the history reports SLOT as its newest slot, inside the ring or not
//   diag-msg-size=BYTES       the history announces this message size
//   fw-fail-image             a firmware image written to "download_firmware" is refused
//   fw-refuse-key             the unlock key written to "enabling_key" is refused
//   fw-reboot-silent[=MS]     after a firmware restart the drive answers nothing for MS ms (for ever)
//   upload-silent[=MS]        once the upload of the second capture buffer has begun, the drive
//                             answers nothing for MS ms (for ever); once only
//   refuse-write=NAME[:VALUE] every write of the variable (only of that value, when given) is
//                             refused as out of range
//   refuse-read=NAME          every read of the variable is refused (the drive's error word tells why)
//   slow-write=NAME:MS        the drive answers every write of the variable MS ms late (a write that
//                             takes the drive a while, as motor data do)
//   write-log=FILE            every write the drive takes or refuses is appended to FILE as a line
//                             "NAME VALUE RESULT" (the file is emptied first); see SimWrite
//   hand-set=NAME             the variable is set by a hand at the drive (its switches, a knob): the
//                             drive's dictionary keeps it read-only, but a write the drive receives
//                             sets it, as the hand would (test equipment turns the knob this way)
//   value=NAME:VALUE          the variable holds VALUE from the start (also as its saved value): the
//                             drive's switches and counters, as a fieldbus drive would show them
//   vm-short-record           the program machine opens the old way (major version only), so the
//                             program's identity is asked with the short record (command 2)
//   no-move                   commanded moves take their time but the axis stays where it is
//   move-backwards            commanded moves go the other way (a motor wired the wrong way round)
//   endless-move              commanded moves never end by themselves and their stop value is
//                             ignored: only a disable, a quick stop or a fault stops the axis
//   no-wait-status[=CMD]      the move command (any with a wait status) ends without reaching
//                             its wait status (no state 1500, no reference session)
//   drop-off-mid-move[=MS]    MS ms (500) into a commanded move the drive stops the axis,
//                             disables and answers nothing any more (no-answer leaves it moving)
//   no-answer-mid-move[=MS[:FOR]]  MS ms (500) into a commanded move (or an estimator's run) the
//                             drive answers nothing, for FOR ms (for ever), and goes on as it was:
//                             the axis keeps moving
//   fft-samples=N             the resonance estimator's frequency response ("Estimator_UploadF")
//                             holds N samples, whatever its sample count says
//
// The other stages of a firmware download fail with refuse= and fail= on their commands (the send,
// unpack and restart commands).
//
// CMD is a command name of the description or its number.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace drivesim {

struct SimSwitches {
    std::optional<int64_t> silentAfterMs;
    std::optional<int64_t> silentForMs;  // none: for ever
    std::optional<int> initialState;
    bool stuckState = false;
    bool modeStuck = false;
    bool noHardwareEnable = false;
    bool noSystemManager = false;
    uint32_t faultBits = 0;
    std::map<std::string, uint32_t> refuse;        // command -> error
    std::map<std::string, uint32_t> refuseAlways;  // command -> error
    std::map<std::string, uint32_t> fail;          // command -> error
    std::set<std::string> hang;
    std::optional<std::string> busy;  // empty text: the first command
    std::optional<int> eepromMs;
    // Diagnosis history
    int diagMessages = 0;
    bool diagWrap = false;
    std::optional<uint32_t> diagNewest;
    std::optional<uint32_t> diagMsgSize;
    // ---- drive errors ----
    uint32_t warningBits = 0;
    // Firmware download
    bool failFirmwareImage = false;
    bool refuseFirmwareKey = false;
    std::optional<int64_t> rebootSilentMs;  // 0: for ever
    std::optional<int64_t> slowImageMs;     // each frame of a firmware image answered this late
    std::optional<int64_t> silentImageMs;   // silent from a firmware image's first frame (0: for ever)
    std::optional<int64_t> unpackMs;        // the unpack command's length
    std::optional<int64_t> eraseMs;         // its first part, the progress still 0
    bool eraseHeld = false;                 // the erase lasts until SIGUSR1, then MS more
    bool installHeld = false;               // the install after the erase stays at 1 % until SIGUSR1
    // The digital inputs' levels (point i: bit 16 + i) in place of their changing pattern.
    std::optional<uint32_t> inputs;
    // ---- oscilloscope ----
    std::optional<int64_t> uploadSilentMs;  // 0: for ever
    bool uploadRefused = false;             // the second buffer's upload is refused, once
    // ---- parameter file import ----
    std::set<std::string> refuseWrite;                           // variables whose writes are refused
    std::map<std::string, std::set<int64_t>> refuseWriteValues;  // variable -> values refused
    std::set<std::string> refuseRead;                            // variables whose reads are refused
    std::optional<std::string> writeLog;                         // file of the write log
    std::map<std::string, int64_t> slowWrite;                    // variable -> ms its answer takes
    std::set<std::string> handSet;  // read-only variables that writes set anyway (a hand at the drive)
    // ---- drive-program identity ----
    bool vmShortRecord = false;
    // Variables and the value they hold at the start.
    std::map<std::string, int64_t> initialValues;
    // ---- motion ----
    bool noMove = false;
    bool moveBackwards = false;
    bool endlessMove = false;
    std::optional<std::string> noWaitStatus;  // empty text: every command with a wait status
    std::optional<int64_t> dropOffMidMoveMs;
    std::optional<int64_t> noAnswerMidMoveMs;
    std::optional<int64_t> noAnswerMidMoveForMs;  // none: for ever
    // ---- tuning estimators ----
    std::optional<int64_t> fftSamples;
};

// The switches' forms, one per line, for usage texts.
const char* SwitchHelp();

// Adds one switch; false with the reason when the text names none or its argument is bad.
bool ParseSwitch(const std::string& text, SimSwitches& switches, std::string* error);

}  // namespace drivesim
