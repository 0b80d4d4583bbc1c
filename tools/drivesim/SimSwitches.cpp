/*
 * Turns the text of one switch, "NAME" or "NAME=ARGUMENT", into settings of a SimSwitches object,
 * and supplies the help text for the switches. The parser walks a chain of exact name comparisons,
 * and the first match checks its argument, stores it and returns. The object is written only after
 * the argument has passed its checks, so a refused switch leaves it as it was. Calls for several
 * switches build on the same object: bits, sets and maps collect entries, while single values are
 * replaced by the later switch.
 */
#include "tools/drivesim/SimSwitches.h"

#include "tools/drivesim/SimDescription.h"

namespace drivesim {

namespace {

// "CMD[:ERR]" with the error's default.
bool CommandAndError(const std::string& argument, uint32_t defaultError, std::string& command,
                     uint32_t& error) {
    // Only the first colon separates the two parts. Without one, the position is npos and substr
    // takes the whole text as the command, so "X" gives command "X" with the default error and
    // "X:5" gives "X" with 5.
    const size_t colon = argument.find(':');
    command = argument.substr(0, colon);
    error = defaultError;
    if (command.empty()) return false;
    if (colon == std::string::npos) return true;
    const auto value = ParseSimNumber(argument.substr(colon + 1));
    // The error must fit 16 bits. On a false return the command and the default error have already
    // been written to the outputs, so the caller may use them only after true.
    if (!value || *value < 0 || *value > 0xFFFF) return false;
    error = static_cast<uint32_t>(*value);
    return true;
}

}  // namespace

// Returns one string literal joined from adjacent pieces, so the pointer stays valid for the whole
// run and nobody frees it. The text is not tied to the parser: a new switch, or a changed default
// such as 8, 20, 500 or 6000, has to be edited both here and in ParseSwitch.
const char* SwitchHelp() {
    return "    no-answer[=AFTER[:FOR]]    the drive answers nothing on any wire, from AFTER ms after the\n"
           "                               start (0) for FOR ms (for ever)\n"
           "    state=N                    the drive starts in CiA 402 state N (0..7)\n"
           "    stuck-state                the controlword changes no state\n"
           "    mode-stuck                 the mode display does not follow the mode\n"
           "    no-hw-enable               the hardware enable input is off\n"
           "    fault[=BITS]               a fault (alarm bits, default 1) at the start\n"
           "    warning[=BITS]             a warning (bits, default 1) from the start\n"
           "    refuse=CMD[:ERR]           the system command is refused (error 8); forcing lifts it\n"
           "    refuse-always=CMD[:ERR]    the same, and forcing does not help\n"
           "    fail=CMD[:ERR]             the command runs and ends with error ERR (20)\n"
           "    hang=CMD                   the command never ends\n"
           "    busy[=CMD]                 the drive is busy with a command that never ends\n"
           "    slow-eeprom[=MS]           permanent memory takes MS ms (6000) per save\n"
           "    no-system-manager          the system command word cannot be read\n"
           "    diag-messages=N            N messages in the diagnosis history\n"
           "    diag-wrap                  the diagnosis history's ring has wrapped\n"
           "    diag-newest=SLOT           the history reports SLOT as its newest\n"
           "    diag-msg-size=BYTES        the history announces this message size\n"
           "    fw-fail-image              a firmware image is refused\n"
           "    fw-refuse-key              the firmware unlock key is refused\n"
           "    fw-reboot-silent[=MS]      silent for MS ms (for ever) after a firmware restart\n"
           "    fw-slow-image=MS           each frame of a firmware image is answered MS ms late\n"
           "    fw-silent-image[=MS]       the drive falls silent at the first frame of a firmware\n"
           "                               image, for MS ms (for ever)\n"
           "    fw-unpack=MS[:ERASE]       the firmware unpack takes MS ms, its progress staying 0 for\n"
           "                               the first ERASE ms (erasing the flash)\n"
           "    fw-unpack=MS:hold          the flash erase lasts until SIGUSR1, the unpack MS ms more\n"
           "    fw-unpack=MS:ERASE:hold    the install after the ERASE ms stays at 1 % until SIGUSR1,\n"
           "                               then takes the rest of the MS ms\n"
           "    inputs=BITS                the digital inputs' levels (point i: bit 16 + i) stay BITS,\n"
           "                               the hardware enable's bit added unless no-hw-enable\n"
           "    upload-silent[=MS]         silent for MS ms (for ever) from the upload of the second\n"
           "                               capture buffer on (once)\n"
           "    upload-refused             the upload of the second capture buffer is refused (once)\n"
           "    vm-short-record            the program machine opens the old way\n"
           "    refuse-write=NAME[:VALUE]  writes of the variable (of that value only) are refused\n"
           "    refuse-read=NAME           reads of the variable are refused\n"
           "    hand-set=NAME              the read-only variable is set by a hand at the drive: writes\n"
           "                               set it (test equipment flips the drive's switches so)\n"
           "    value=NAME:VALUE           the variable holds VALUE from the start (its saved value too;\n"
           "                               a variable of 5 to 8 bytes its bytes, least significant first)\n"
           "    slow-write=NAME:MS         the drive answers each write of the variable MS ms late\n"
           "    write-log=FILE             each write the drive receives is appended to FILE as\n"
           "                               \"NAME VALUE RESULT\" (RESULT \"ok\" or why it was refused)\n"
           "    no-move                    commanded moves take their time, the axis stays still\n"
           "    move-backwards             commanded moves go the other way\n"
           "    endless-move               commanded moves never end and ignore their stop value:\n"
           "                               only a disable, quick stop or fault stops the axis\n"
           "                               (profile moves: a halt, a target velocity 0; the\n"
           "                               function generator: its reference 1 or 0)\n"
           "    no-wait-status[=CMD]       the move command ends without its wait status (no 1500)\n"
           "    drop-off-mid-move[=MS]     MS ms (500) into a commanded move the drive stops the\n"
           "                               axis, disables and answers nothing any more\n"
           "    no-answer-mid-move[=MS[:FOR]]  MS ms (500) into a commanded move or an estimator's\n"
           "                               run the drive answers nothing, for FOR ms (for ever),\n"
           "                               and the axis goes on as it was\n"
           "    fft-samples=N              the resonance estimator's frequency response holds N\n"
           "                               samples, whatever its sample count says\n";
}

// Returns true once the switch is stored. On false the reason is in *error, which may be null if
// the caller does not want it.
bool ParseSwitch(const std::string& text, SimSwitches& s, std::string* error) {
    // Splits at the first '=' only, so a later one stays part of the argument: "write-log=a=b"
    // gives the argument "a=b".
    const size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    // Kept apart from an empty argument: "fault" takes its default, while "fault=" has its empty
    // text parsed as a number.
    const bool hasArgument = eq != std::string::npos;
    const std::string argument = hasArgument ? text.substr(eq + 1) : std::string();
    // Returns false itself, so that a branch can report and leave in one statement. The message
    // quotes the whole switch text, argument included.
    auto bad = [&](const std::string& expected) {
        if (error) *error = "switch '" + text + "': " + expected;
        return false;
    };
    // Both limits are inclusive. Text that is no number and a number out of range both come back
    // as nullopt, so a branch needs just one check for the two.
    auto number = [&](const std::string& t, int64_t low, int64_t high) -> std::optional<int64_t> {
        const auto v = ParseSimNumber(t);
        if (!v || *v < low || *v > high) return std::nullopt;
        return v;
    };
    // A flag can be set but not cleared by a switch: "no-move=0" is refused rather than read as
    // off.
    auto flag = [&](bool& target) {
        if (hasArgument) return bad("takes no argument");
        target = true;
        return true;
    };
    if (name == "no-answer") {
        // Defaults for the plain switch: silent from the start, and no duration, which means for
        // ever. "no-answer=2000:500" gives 2000 and 500.
        int64_t after = 0;
        std::optional<int64_t> duration;
        if (hasArgument) {
            const size_t colon = argument.find(':');
            const auto a = number(argument.substr(0, colon), 0, 86400000);
            if (!a) return bad("no-answer[=AFTER_MS[:FOR_MS]] expected");
            after = *a;
            if (colon != std::string::npos) {
                // The lower limit is 1, so a silence of 0 ms is refused and "for ever" is
                // expressed only by leaving FOR out.
                duration = number(argument.substr(colon + 1), 1, 86400000);
                if (!duration) return bad("no-answer[=AFTER_MS[:FOR_MS]] expected");
            }
        }
        s.silentAfterMs = after;
        // Assigned even when empty, so a later "no-answer" without FOR replaces the duration of an
        // earlier one.
        s.silentForMs = duration;
        return true;
    }
    if (name == "state") {
        // A missing argument becomes nullopt here, so the next check covers both a missing and an
        // invalid state.
        const auto v = hasArgument ? number(argument, 0, 7) : std::nullopt;
        if (!v) return bad("state=0..7 expected");
        s.initialState = static_cast<int>(*v);
        return true;
    }
    if (name == "stuck-state") return flag(s.stuckState);
    if (name == "mode-stuck") return flag(s.modeStuck);
    if (name == "no-hw-enable") return flag(s.noHardwareEnable);
    if (name == "no-system-manager") return flag(s.noSystemManager);
    // Diagnosis history
    if (name == "diag-wrap") return flag(s.diagWrap);
    if (name == "diag-messages" || name == "diag-newest" || name == "diag-msg-size") {
        const auto v = hasArgument ? number(argument, 0, 0xFFFFFFFF) : std::nullopt;
        // The count of messages has its own lower cap of 100000; the slot and the message size may
        // use the full 32 bits.
        if (!v || (name == "diag-messages" && *v > 100000)) return bad(name + "=N expected");
        if (name == "diag-messages") s.diagMessages = static_cast<int>(*v);
        if (name == "diag-newest") s.diagNewest = static_cast<uint32_t>(*v);
        if (name == "diag-msg-size") s.diagMsgSize = static_cast<uint32_t>(*v);
        return true;
    }
    if (name == "fault") {
        // Without an argument the lowest bit is set. An explicit 0 is refused, since it would ask
        // for a fault with no bit in it.
        const auto v = hasArgument ? number(argument, 1, 0xFFFFFFFF) : std::optional<int64_t>(1);
        if (!v) return bad("fault[=BITS] expected");
        // Bits of repeated switches add up: "fault=1" followed by "fault=4" leaves 5.
        s.faultBits |= static_cast<uint32_t>(*v);
        return true;
    }
    // ---- drive errors ----
    if (name == "warning") {
        const auto v = hasArgument ? number(argument, 1, 0xFFFFFFFF) : std::optional<int64_t>(1);
        if (!v) return bad("warning[=BITS] expected");
        // Collected like the fault bits but in a field of their own, so a warning and a fault can
        // be given together.
        s.warningBits |= static_cast<uint32_t>(*v);
        return true;
    }
    // The three switches share one syntax and differ in the map they fill and in the default
    // error: "fail=X" stores 20 for X, "refuse=X" stores 8. Naming the same command again in the
    // same map replaces its code.
    if (name == "refuse" || name == "refuse-always" || name == "fail") {
        std::string command;
        uint32_t code = 0;
        if (!hasArgument || !CommandAndError(argument, name == "fail" ? 20 : 8, command, code))
            return bad(name + "=CMD[:ERR] expected");
        (name == "refuse" ? s.refuse : name == "fail" ? s.fail : s.refuseAlways)[command] = code;
        return true;
    }
    if (name == "hang") {
        // Catches both "hang" and "hang=", as the argument is empty in either case.
        if (argument.empty()) return bad("hang=CMD expected");
        s.hang.insert(argument);
        return true;
    }
    if (name == "busy") {
        // The command is optional, so plain "busy" stores an empty text and still succeeds.
        s.busy = argument;
        return true;
    }
    // Firmware download
    if (name == "fw-fail-image") return flag(s.failFirmwareImage);
    if (name == "fw-refuse-key") return flag(s.refuseFirmwareKey);
    if (name == "fw-reboot-silent") {
        // 0 marks "for ever". It comes only from the missing argument, because a typed 0 falls
        // below the lower limit.
        const auto v = hasArgument ? number(argument, 1, 3600000) : std::optional<int64_t>(0);
        if (!v) return bad("fw-reboot-silent[=MS] expected");
        s.rebootSilentMs = *v;
        return true;
    }
    if (name == "fw-slow-image") {
        const auto v = hasArgument ? number(argument, 1, 60000) : std::nullopt;
        if (!v) return bad("fw-slow-image=MS expected");
        s.slowImageMs = *v;
        return true;
    }
    if (name == "fw-silent-image") {
        // Uses the same convention as fw-reboot-silent: 0 is stored only when no time was given.
        const auto v = hasArgument ? number(argument, 1, 3600000) : std::optional<int64_t>(0);
        if (!v) return bad("fw-silent-image[=MS] expected");
        s.silentImageMs = *v;
        return true;
    }
    if (name == "fw-unpack") {
        const size_t colon = argument.find(':');
        // Plain values, not optionals: the optimiser warns about reading an optional it cannot
        // prove set.
        int64_t ms = -1, erase = 0;
        // A missing or invalid MS ends as -1 and is caught by the common check further down.
        if (hasArgument) ms = number(argument.substr(0, colon), 1, 3600000).value_or(-1);
        const std::string rest = colon == std::string::npos ? "" : argument.substr(colon + 1);
        // Three forms are told apart by what follows the first colon. "5000:hold" leaves "hold",
        // so the erase is held and its time stays 0. "5000:1000" gives an erase of 1000.
        // "5000:1000:hold" leaves "1000:hold", which gives an erase of 1000 and a held install.
        const bool held = rest == "hold";
        // MS:ERASE:hold holds the install that follows the erase instead.
        const size_t second = rest.find(':');
        const bool installHeld = second != std::string::npos && rest.substr(second + 1) == "hold";
        // Without a second colon, substr takes all of the rest as the erase time. The word "hold"
        // must be skipped here, or it would be parsed as a number.
        if (colon != std::string::npos && !held)
            erase = number(rest.substr(0, second), 0, 3600000).value_or(-1);
        // A third part other than "hold" makes the whole switch invalid, as in "5000:1000:x".
        if (second != std::string::npos && !installHeld) erase = -1;
        // The erase must be strictly shorter than the total so that some time remains for the
        // install: "5000:5000" is refused.
        if (ms < 0 || erase < 0 || erase >= ms)
            return bad("fw-unpack=MS[:ERASE[:hold]|:hold] expected (ERASE below MS)");
        s.unpackMs = ms;
        s.eraseMs = erase;
        // At most one of the two holds is set, because a rest equal to "hold" contains no second
        // colon.
        s.eraseHeld = held;
        s.installHeld = installHeld;
        return true;
    }
    if (name == "inputs") {
        // 0 is a valid value here, unlike for fault and warning: it asks for all input bits off.
        const auto v = hasArgument ? number(argument, 0, 0xFFFFFFFFll) : std::nullopt;
        if (!v) return bad("inputs=BITS expected");
        s.inputs = static_cast<uint32_t>(*v);
        return true;
    }
    if (name == "upload-refused") return flag(s.uploadRefused);
    if (name == "upload-silent") {
        // Here too 0 stands for a silence without end and cannot be typed.
        const auto v = hasArgument ? number(argument, 1, 3600000) : std::optional<int64_t>(0);
        if (!v) return bad("upload-silent[=MS] expected");
        s.uploadSilentMs = *v;
        return true;
    }
    // ---- drive-program identity ----
    if (name == "vm-short-record") return flag(s.vmShortRecord);
    if (name == "slow-eeprom") {
        const auto v = hasArgument ? number(argument, 1, 600000) : std::optional<int64_t>(6000);
        if (!v) return bad("slow-eeprom[=MS] expected");
        s.eepromMs = static_cast<int>(*v);
        return true;
    }
    // ---- parameter file import ----
    if (name == "refuse-write") {
        const size_t colon = argument.find(':');
        const std::string variable = argument.substr(0, colon);
        if (variable.empty()) return bad("refuse-write=NAME[:VALUE] expected");
        // Without a colon the name goes into the set for which every write is refused; with one,
        // only the given value is added.
        if (colon == std::string::npos) {
            s.refuseWrite.insert(variable);
            return true;
        }
        const auto value = ParseSimNumber(argument.substr(colon + 1));
        if (!value) return bad("refuse-write=NAME[:VALUE] expected");
        // Values collect per variable, so "refuse-write=A:1" and "refuse-write=A:2" together cover
        // both 1 and 2. No range is checked, as the variable's type is not known here.
        s.refuseWriteValues[variable].insert(*value);
        return true;
    }
    if (name == "refuse-read") {
        if (argument.empty()) return bad("refuse-read=NAME expected");
        s.refuseRead.insert(argument);
        return true;
    }
    if (name == "value") {
        const size_t colon = argument.find(':');
        const std::string variable = argument.substr(0, colon);
        // Unlike in refuse-write, the value is required, so a missing colon is an error.
        if (variable.empty() || colon == std::string::npos) return bad("value=NAME:VALUE expected");
        const auto value = ParseSimNumber(argument.substr(colon + 1));
        if (!value) return bad("value=NAME:VALUE expected");
        s.initialValues[variable] = *value;
        return true;
    }
    // ---- motion ----
    if (name == "no-move") return flag(s.noMove);
    if (name == "move-backwards") return flag(s.moveBackwards);
    if (name == "endless-move") return flag(s.endlessMove);
    if (name == "no-wait-status") {
        // May be empty, since the command is optional as it is for busy.
        s.noWaitStatus = argument;
        return true;
    }
    if (name == "drop-off-mid-move") {
        // The default is a real time, not a marker, so 0 may be typed and means the very start of
        // the move.
        const auto v = hasArgument ? number(argument, 0, 3600000) : std::optional<int64_t>(500);
        if (!v) return bad("drop-off-mid-move[=MS] expected");
        s.dropOffMidMoveMs = *v;
        return true;
    }
    if (name == "no-answer-mid-move") {
        // "no-answer-mid-move" alone gives 500 and no end; "no-answer-mid-move=200:1000" gives 200
        // and 1000.
        std::optional<int64_t> after = 500, duration;
        if (hasArgument) {
            const size_t colon = argument.find(':');
            after = number(argument.substr(0, colon), 0, 3600000);
            if (colon != std::string::npos) {
                duration = number(argument.substr(colon + 1), 1, 3600000);
                if (!duration) return bad("no-answer-mid-move[=MS[:FOR]] expected");
            }
        }
        // Checked after the block because the start must always hold a value, while an empty
        // duration is legal and is an error only when a colon announced one.
        if (!after) return bad("no-answer-mid-move[=MS[:FOR]] expected");
        s.noAnswerMidMoveMs = *after;
        s.noAnswerMidMoveForMs = duration;
        return true;
    }
    // ---- tuning estimators ----
    if (name == "fft-samples") {
        const auto v = number(argument, 0, 65536);
        if (!v) return bad("fft-samples=N expected (N up to 65536)");
        s.fftSamples = *v;
        return true;
    }
    if (name == "slow-write") {
        const size_t colon = argument.find(':');
        const std::string variable = argument.substr(0, colon);
        // A missing colon yields nullopt, so the check below handles it together with a bad
        // number. A delay of 0 is accepted.
        const auto ms =
            colon == std::string::npos ? std::nullopt : number(argument.substr(colon + 1), 0, 60000);
        if (variable.empty() || !ms) return bad("slow-write=NAME:MS expected (MS up to 60000)");
        s.slowWrite[variable] = *ms;
        return true;
    }
    if (name == "hand-set") {
        if (argument.empty()) return bad("hand-set=NAME expected");
        // The name is stored as typed and not looked up, so a misspelt variable still parses. The
        // same holds for the other switches that take a variable name.
        s.handSet.insert(argument);
        return true;
    }
    if (name == "write-log") {
        if (argument.empty()) return bad("write-log=FILE expected");
        // Only the path is kept. The file is not opened here, so a path that cannot be written
        // does not make the switch fail.
        s.writeLog = argument;
        return true;
    }
    // Reached only when no name matched. A known switch with a bad argument has already returned
    // with its own message.
    if (error) *error = "unknown switch '" + name + "'";
    return false;
}

}  // namespace drivesim
