// The switches that make the simulated drive misbehave: what each text means and which are refused.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/drivesim/SimSwitches.h"

namespace {

using drivesim::ParseSwitch;
using drivesim::SimSwitches;

// All the texts below are parsed into the same SimSwitches, so the checks afterwards cover two
// things: that each switch reaches its own field, and that a later switch leaves earlier ones
// standing. A new switch needs a text in the list and a check on its field.
TEST(DriveSimSwitches, EachSwitchSetsItsField) {
    SimSwitches s;
    std::string error;
    // EXPECT rather than ASSERT lets the loop go on after a refused text, so one run reports every
    // text that fails.
    for (const char* text : {"no-answer=1500:250",
                             "state=4",
                             "stuck-state",
                             "mode-stuck",
                             "no-hw-enable",
                             "fault=0x12",
                             "fault",
                             "refuse=SYS_CV_STOP_PLC",
                             "refuse-always=300:14",
                             "fail=GestEEprom:21",
                             "fail=SYS_CV_EE_SAVE_USER",
                             "hang=TuningRegulatorCommand",
                             "busy",
                             "slow-eeprom",
                             "no-system-manager",
                             "refuse-write=MaxVelocity",
                             "refuse-write=Polarity:-1",
                             "refuse-write=Polarity:0x10",
                             "refuse-read=ModeDisplay",
                             "write-log=/tmp/writes.log",
                             "upload-silent=3000",
                             "upload-refused",
                             "no-answer-mid-move=700:1200",
                             "fw-slow-image=250",
                             "fw-silent-image=4000",
                             "fw-unpack=8000:3000",
                             "inputs=0x50000"})
        EXPECT_TRUE(ParseSwitch(text, s, &error)) << text << ": " << error;
    EXPECT_EQ(s.silentAfterMs, 1500);
    EXPECT_EQ(s.silentForMs, 250);
    EXPECT_EQ(s.initialState, 4);
    EXPECT_TRUE(s.stuckState && s.modeStuck && s.noHardwareEnable && s.noSystemManager);
    // Fault bits add up over repeated switches: 0x12 from the first text, joined by bit 0 from the
    // bare "fault", gives 0x13. Had the second replaced the first, 0x12 would be lost.
    EXPECT_EQ(s.faultBits, 0x13u);
    // Without an error number, refuse falls back to 8; refuse-always was given 14 explicitly. Its
    // key stays the text "300", even though it looks like a number.
    EXPECT_EQ(s.refuse.at("SYS_CV_STOP_PLC"), 8u);
    EXPECT_EQ(s.refuseAlways.at("300"), 14u);
    // The number after the colon wins (21); a fail without one gets 20.
    EXPECT_EQ(s.fail.at("GestEEprom"), 21u);
    EXPECT_EQ(s.fail.at("SYS_CV_EE_SAVE_USER"), 20u);
    EXPECT_EQ(s.hang.count("TuningRegulatorCommand"), 1u);
    EXPECT_EQ(s.busy, std::string());
    EXPECT_EQ(s.eepromMs, 6000);
    // The two forms of refuse-write land in different places. A bare name goes into this set; a
    // name with a value goes only into refuseWriteValues, so Polarity must not appear here. Its
    // two texts collect under one key, with 0x10 read as hexadecimal 16.
    EXPECT_EQ(s.refuseWrite, std::set<std::string>{"MaxVelocity"});
    EXPECT_EQ(s.refuseWriteValues.at("Polarity"), (std::set<int64_t>{-1, 16}));
    EXPECT_EQ(s.refuseRead, std::set<std::string>{"ModeDisplay"});
    EXPECT_EQ(s.writeLog, "/tmp/writes.log");
    EXPECT_EQ(s.uploadSilentMs, 3000);
    EXPECT_TRUE(s.uploadRefused);
    EXPECT_EQ(s.noAnswerMidMoveMs, 700);
    EXPECT_EQ(s.noAnswerMidMoveForMs, 1200);
    EXPECT_EQ(s.slowImageMs, 250);
    EXPECT_EQ(s.silentImageMs, 4000);
    EXPECT_EQ(s.unpackMs, 8000);
    EXPECT_EQ(s.eraseMs, 3000);
    EXPECT_EQ(s.inputs, 0x50000u);

    // A fresh object shows the defaults of the short forms without values left over from the long
    // ones above.
    SimSwitches plain;
    ASSERT_TRUE(ParseSwitch("no-answer", plain, &error));
    EXPECT_EQ(plain.silentAfterMs, 0);
    // No duration is told apart from a duration of zero: the field stays unset here, and
    // "no-answer=5:0" is refused in the test below.
    EXPECT_FALSE(plain.silentForMs.has_value());
    ASSERT_TRUE(ParseSwitch("upload-silent", plain, &error));
    // The bare form means 0, yet writing "upload-silent=0" out is an error.
    EXPECT_EQ(plain.uploadSilentMs, 0);
    ASSERT_TRUE(ParseSwitch("slow-eeprom=7000", plain, &error));
    EXPECT_EQ(plain.eepromMs, 7000);
    ASSERT_TRUE(ParseSwitch("no-answer-mid-move", plain, &error));
    EXPECT_EQ(plain.noAnswerMidMoveMs, 500);
    EXPECT_FALSE(plain.noAnswerMidMoveForMs.has_value());
    ASSERT_TRUE(ParseSwitch("fw-silent-image", plain, &error));
    EXPECT_EQ(plain.silentImageMs, 0);
    ASSERT_TRUE(ParseSwitch("fw-unpack=2000", plain, &error));
    EXPECT_EQ(plain.unpackMs, 2000);
    EXPECT_EQ(plain.eraseMs, 0);
    EXPECT_FALSE(plain.eraseHeld);
    // The place of "hold" decides what is held. After a single number it sets eraseHeld; after two
    // numbers, as in 8000:3000:hold, it sets installHeld instead.
    ASSERT_TRUE(ParseSwitch("fw-unpack=2000:hold", plain, &error)) << error;
    EXPECT_EQ(plain.unpackMs, 2000);
    EXPECT_TRUE(plain.eraseHeld);
    EXPECT_FALSE(plain.installHeld);
    // A new object is needed because plain already has eraseHeld set, which would spoil the check
    // that the three-part form leaves it off.
    SimSwitches install;
    ASSERT_TRUE(ParseSwitch("fw-unpack=8000:3000:hold", install, &error)) << error;
    EXPECT_EQ(install.unpackMs, 8000);
    EXPECT_EQ(install.eraseMs, 3000);
    EXPECT_FALSE(install.eraseHeld);
    EXPECT_TRUE(install.installHeld);
}

// Messages are compared whole, so rewording a form in the parser means changing it here too. Each
// one quotes the complete text as given, argument included, except that an unknown switch has a
// message of its own without a form.
TEST(DriveSimSwitches, BadSwitchesNameTheirForm) {
    // Many cases sit right on a limit: state=8 is one past the range, and fw-unpack=3000:3000
    // fails because the erase time must be strictly below the total. An empty name before the
    // colon is refused just like a missing argument.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"bogus", "unknown switch 'bogus'"},
        {"state", "switch 'state': state=0..7 expected"},
        {"state=8", "switch 'state=8': state=0..7 expected"},
        {"state=x", "switch 'state=x': state=0..7 expected"},
        {"stuck-state=1", "switch 'stuck-state=1': takes no argument"},
        {"no-answer=-5", "switch 'no-answer=-5': no-answer[=AFTER_MS[:FOR_MS]] expected"},
        {"no-answer=5:0", "switch 'no-answer=5:0': no-answer[=AFTER_MS[:FOR_MS]] expected"},
        {"refuse", "switch 'refuse': refuse=CMD[:ERR] expected"},
        {"refuse=:8", "switch 'refuse=:8': refuse=CMD[:ERR] expected"},
        {"fail=X:abc", "switch 'fail=X:abc': fail=CMD[:ERR] expected"},
        {"hang=", "switch 'hang=': hang=CMD expected"},
        {"fault=0", "switch 'fault=0': fault[=BITS] expected"},
        {"slow-eeprom=0", "switch 'slow-eeprom=0': slow-eeprom[=MS] expected"},
        {"upload-silent=0", "switch 'upload-silent=0': upload-silent[=MS] expected"},
        {"refuse-write", "switch 'refuse-write': refuse-write=NAME[:VALUE] expected"},
        {"refuse-write=:5", "switch 'refuse-write=:5': refuse-write=NAME[:VALUE] expected"},
        {"refuse-write=Polarity:x", "switch 'refuse-write=Polarity:x': refuse-write=NAME[:VALUE] expected"},
        {"refuse-read", "switch 'refuse-read': refuse-read=NAME expected"},
        {"write-log", "switch 'write-log': write-log=FILE expected"},
        {"no-answer-mid-move=5:0", "switch 'no-answer-mid-move=5:0': no-answer-mid-move[=MS[:FOR]] expected"},
        {"fw-slow-image", "switch 'fw-slow-image': fw-slow-image=MS expected"},
        {"fw-unpack=3000:3000",
         "switch 'fw-unpack=3000:3000': fw-unpack=MS[:ERASE[:hold]|:hold] expected (ERASE below MS)"},
        {"fw-unpack=8000:3000:wait",
         "switch 'fw-unpack=8000:3000:wait': fw-unpack=MS[:ERASE[:hold]|:hold] expected (ERASE below MS)"},
        {"fw-unpack=8000:hold:hold",
         "switch 'fw-unpack=8000:hold:hold': fw-unpack=MS[:ERASE[:hold]|:hold] expected (ERASE below MS)"},
        {"inputs=-1", "switch 'inputs=-1': inputs=BITS expected"},
    };
    for (const Case& c : cases) {
        // Both are created anew for each case, so a message left by the previous case cannot
        // satisfy the comparison.
        SimSwitches s;
        std::string error;
        EXPECT_FALSE(ParseSwitch(c.text, s, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
