// The recalculation of a stepper drive's loop parameters for a new motor, as a table over records
// given here: the rules' values, their order, records the drive lacks, zero divisors and the
// conversion of results the drive's word cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "config/MotorRecalcRules.h"

using namespace config;

namespace {

// A drive whose dictionary has every optional cell unless named, its records all known.
struct Drive {
    std::set<std::string> lacks;
    std::map<std::string, uint32_t> values;
    std::optional<uint32_t> positionResolution = 10000;
};

// The motor of most cases: 1.5 A, 0.5 Nm, 100 g cm2, 4 mH, 1.2 ohm, an encoder of 4000 counts.
std::map<std::string, uint32_t> Motor() {
    return {{"HoldCurrent", 150},       {"HoldTorque", 50},   {"Inertia", 10},
            {"Inductance", 400},        {"Resistance", 1200}, {"Motorsensor", 1},
            {"EncoderIncrements", 4000}};
}

CRecalcParamSet Build(const Drive& drive, bool stepper = true) {
    CRecalcParamSet set;
    BuildRecalcRecords(
        set, [&](const std::string& name) { return drive.lacks.count(name) == 0; }, stepper, "deg");
    // Every record as the drive read it (0 unless given), then the motor.
    for (auto& record : set.records) {
        if (record->IsGroup()) continue;
        record->known = true;
        record->raw = 0;
    }
    set.Find("DriveRatedCurrent")->raw = 300;
    set.Find("DrivePeakCurrent")->raw = 600;
    for (const auto& [name, value] : Motor()) set.Find(name)->raw = value;
    for (const auto& [name, value] : drive.values)
        if (CRecalcParam* record = set.Find(name)) record->raw = value;
    return set;
}

RecalcInputs Inputs(const CRecalcParamSet& set, const Drive& drive) {
    RecalcInputs inputs;
    // The drive's own values come back unchanged.
    for (const std::string& name : RecalcRefreshNames(set)) inputs.fresh[name] = set.Find(name)->raw;
    inputs.positionResolution = drive.positionResolution;
    return inputs;
}

uint32_t Raw(const CRecalcParamSet& set, const char* name) {
    const CRecalcParam* record = set.Find(name);
    EXPECT_NE(record, nullptr) << name;
    return record != nullptr ? record->raw : 0;
}

}  // namespace

TEST(MotorRecalcRules, TheRecordSetFollowsTheDrivesDictionary) {
    Drive full;
    CRecalcParamSet set = Build(full);
    // The grid's rows come first, the working values after them.
    EXPECT_EQ(set.records[set.visibleRows]->name, "HoldTorque");
    EXPECT_EQ(set.records.front()->title, "Currents");
    EXPECT_TRUE(set.records.front()->IsGroup());
    EXPECT_EQ(set.Find(kRecalcGroupRow), nullptr);
    EXPECT_EQ(set.Find("PositionErrorDeadBand")->unit, "deg");
    EXPECT_EQ(set.Find("KP_IQ")->companions, (std::vector<std::string>{"KP_ID", "KP_I_open"}));
    EXPECT_EQ(set.Find("KI_IQ")->companions, (std::vector<std::string>{"KI_ID", "KI_I_open"}));
    EXPECT_TRUE(set.Find("Used_Inertia")->write);
    EXPECT_FALSE(set.Find("HoldTorque")->write);
    EXPECT_EQ(set.Find("RatedCurrent")->sizeKind, 4);
    // Not a stepper: the open-loop companions stay out.
    EXPECT_EQ(Build(full, false).Find("KI_IQ")->companions, (std::vector<std::string>{"KI_ID"}));

    Drive older;
    older.lacks = {"SpeedFreqFilter3", "SpeedTypeFilter3", "PositionErrorDeadBand"};
    CRecalcParamSet fewer = Build(older);
    EXPECT_EQ(fewer.Find("SpeedFreqFilter3"), nullptr);
    EXPECT_EQ(fewer.visibleRows, set.visibleRows - 3);
    // Rule 14 skips the missing filter; the others still apply.
    Recalculate(fewer, Inputs(fewer, older));
    EXPECT_EQ(Raw(fewer, "SpeedFreqFilter2"), 350u);
    EXPECT_EQ(Raw(fewer, "KFF_Acceleration"), 1000u);
}

TEST(MotorRecalcRules, TheRulesValues) {
    struct Case {
        const char* what;
        std::map<std::string, uint32_t> set;  // records changed before the rules run
        const char* record;
        uint32_t expected;
    };
    const Case cases[] = {
        {"inductance 400: KP_IQ capped", {{"Inductance", 400}}, "KP_IQ", 5000},
        {"inductance 30", {{"Inductance", 30}}, "KP_IQ", 500},
        {"resistance 0", {{"Resistance", 0}}, "KI_IQ", 85},
        {"resistance 1200", {}, "KI_IQ", 685},
        {"hold current 150: peak 225", {}, "PeakCurrent", 225},
        {"peak capped by the drive's", {{"DrivePeakCurrent", 200}}, "PeakCurrent", 200},
        {"run current: the motor's", {}, "RatedCurrent", 150},
        {"run current: the drive's", {{"DriveRatedCurrent", 120}}, "RatedCurrent", 120},
        {"standstill: half the new run current", {{"DriveRatedCurrent", 120}}, "LimitCurrent", 60},
        {"inductance 100: degauss margin", {{"Inductance", 100}}, "DegaussVoltageMargin", 5400},
        {"sensor 0: micro steps", {{"Motorsensor", 0}}, "CurrentLoopType", 1},
        {"sensor 2: servo mode", {{"Motorsensor", 2}}, "CurrentLoopType", 0},
        {"inertia to both", {{"Inertia", 77}}, "Used_Inertia", 77},
        {"inertia to both", {{"Inertia", 77}}, "Estimated_Inertia", 77},
        {"constants", {}, "I2tTimeLimit", 3000},
        {"constants", {}, "LimitCurrDelay", 100},
        {"constants", {}, "SpeedTypeFilter3", 0xFFFFFFFFu},
        {"constants", {}, "SpeedTypeFilter2", 3},
        {"constants", {}, "KFF_Velocity", 1000},
        {"constants", {}, "Enable_Switch_KPP", 1},
        {"constants", {}, "PositionErrorDeadBand", 0},
        // 8192 counts: the pair (8.0, 50): 10000 / 2 pi * 50.
        {"8192 counts", {{"EncoderIncrements", 8192}}, "HighSpeed", 79577},
        // 8191 falls to the default pair (3.23, 20).
        {"8191 counts", {{"EncoderIncrements", 8191}}, "HighSpeed", 31830},
        {"2000 counts", {{"EncoderIncrements", 2000}}, "HighSpeed", 238732},
    };
    for (const Case& c : cases) {
        Drive drive;
        drive.values = c.set;
        CRecalcParamSet set = Build(drive);
        const RecalcOutcome outcome = Recalculate(set, Inputs(set, drive));
        EXPECT_FALSE(outcome.positionResolutionFailed);
        EXPECT_EQ(Raw(set, c.record), c.expected) << c.what;
        EXPECT_TRUE(set.Find(c.record)->known) << c.what;
    }
}

TEST(MotorRecalcRules, LaterRulesTakeWhatEarlierOnesStored) {
    Drive drive;
    CRecalcParamSet set = Build(drive);
    Recalculate(set, Inputs(set, drive));
    // X = 150 * 10 / 50 * 0.001414214, Y = 150 * 0.000112539... * 4000; the pair (14.29, 83).
    const double x = 150.0 * 10 / 50 * 0.001414214;
    const double y = 150.0 * 0.00011253954048620098 * 4000;
    const uint32_t kvp = std::min(static_cast<uint32_t>(x * 628), static_cast<uint32_t>(y));
    EXPECT_EQ(Raw(set, "KP_High_Speed"), kvp);
    EXPECT_EQ(Raw(set, "KI_High_Speed"), static_cast<uint32_t>(0.0025 / x * kvp * kvp));
    const uint32_t kpLow = std::min(static_cast<uint32_t>(2.5 / 14.29 * kvp), kvp);
    EXPECT_EQ(Raw(set, "KP_Low_Speed"), kpLow);
    EXPECT_EQ(Raw(set, "KI_Low_Speed"), static_cast<uint32_t>(kpLow * (25 / 14.29)));
    EXPECT_EQ(Raw(set, "SpeedFreqFilter"), static_cast<uint32_t>(2 * (kvp * (0.159 / x))));
    EXPECT_EQ(Raw(set, "KP_High_Position"), static_cast<uint32_t>(kvp * (1 / (4000 * 0.0001) * 0.159 / x)));
    EXPECT_EQ(Raw(set, "KP_Low_Position"), static_cast<uint32_t>(kpLow * (1 / (4000 * 0.0001) * 0.159 / x)));
    // Rule 25 with the drive's current as rule 1 refreshed it.
    const double id = 50 * 0.85 * 10000000 / (std::sqrt(2.0) * 150 * 400 * 50);
    EXPECT_EQ(Raw(set, "MaxRequestedId"), std::min<uint32_t>(300, static_cast<uint32_t>(id)));

    // The drive's rated current read afresh by rule 1 is the one rule 25 caps with.
    Drive changed;
    CRecalcParamSet again = Build(changed);
    RecalcInputs inputs = Inputs(again, changed);
    inputs.fresh["DriveRatedCurrent"] = 5;
    Recalculate(again, inputs);
    EXPECT_EQ(Raw(again, "RatedCurrent"), 5u);
    EXPECT_EQ(Raw(again, "LimitCurrent"), 2u);
    EXPECT_EQ(Raw(again, "MaxRequestedId"), 5u);
}

TEST(MotorRecalcRules, RecordsWithoutAValueKeepTheirRulesFromRunning) {
    // The hold torque was never read nor given by the motor; the velocity gain's refresh failed.
    Drive drive;
    drive.values = {{"KP_High_Speed", 700}, {"KI_High_Speed", 55}, {"MaxRequestedId", 11}};
    CRecalcParamSet set = Build(drive);
    set.Find("HoldTorque")->known = false;
    RecalcInputs inputs = Inputs(set, drive);
    inputs.fresh["KP_High_Speed"] = std::nullopt;
    Recalculate(set, inputs);
    EXPECT_EQ(Raw(set, "KP_High_Speed"), 700u);
    EXPECT_EQ(Raw(set, "KI_High_Speed"), 55u);
    EXPECT_EQ(Raw(set, "MaxRequestedId"), 11u);
    // Rules that need no hold torque still run.
    EXPECT_EQ(Raw(set, "KP_IQ"), 5000u);
    EXPECT_EQ(Raw(set, "PeakCurrent"), 225u);
    // A refreshed record that had no value gets the drive's.
    CRecalcParamSet fresh = Build(drive);
    fresh.Find("KI_IQ")->known = false;
    fresh.Find("Resistance")->known = false;
    RecalcInputs again = Inputs(fresh, drive);
    again.fresh["KI_IQ"] = 321;
    Recalculate(fresh, again);
    EXPECT_EQ(Raw(fresh, "KI_IQ"), 321u);
    EXPECT_TRUE(fresh.Find("KI_IQ")->known);
}

TEST(MotorRecalcRules, ZeroDivisorsKeepTheTargets) {
    struct Case {
        const char* what;
        const char* record;
        uint32_t value;
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        {"hold torque 0 (rule 9)",
         "HoldTorque",
         0,
         {"KP_High_Speed", "KI_High_Speed", "SpeedFreqFilter", "KP_High_Position", "KP_Low_Position"}},
        {"hold current 0 (rule 25)",
         "HoldCurrent",
         0,
         {"MaxRequestedId", "KI_High_Speed", "SpeedFreqFilter"}},
        {"inductance 0 (rule 25)", "Inductance", 0, {"MaxRequestedId"}},
        {"encoder increments 0 (rules 21, 23)",
         "EncoderIncrements",
         0,
         {"KP_High_Position", "KP_Low_Position"}},
        {"inertia 0: X of 0 (rules 16, 19)", "Inertia", 0, {"KI_High_Speed", "SpeedFreqFilter"}},
    };
    for (const Case& c : cases) {
        Drive drive;
        drive.values = {{c.record, c.value}};
        for (const char* kept : c.kept) drive.values[kept] = 4242;
        CRecalcParamSet set = Build(drive);
        Recalculate(set, Inputs(set, drive));
        for (const char* kept : c.kept) EXPECT_EQ(Raw(set, kept), 4242u) << c.what << ": " << kept;
    }
}

TEST(MotorRecalcRules, ResultsSaturateAndTheWrapStays) {
    EXPECT_EQ(TruncateToRaw(-5.7), 0u);
    EXPECT_EQ(TruncateToRaw(5.7), 5u);
    EXPECT_EQ(TruncateToRaw(1e12), 0xFFFFFFFFu);
    EXPECT_EQ(TruncateToRaw(NAN), 0u);
    // A huge inductance: KP_IQ is capped, the margin wraps in the drive's own arithmetic.
    Drive drive;
    drive.values = {{"Inductance", 0x40000000u}};
    CRecalcParamSet set = Build(drive);
    Recalculate(set, Inputs(set, drive));
    EXPECT_EQ(Raw(set, "KP_IQ"), 5000u);
    EXPECT_EQ(Raw(set, "DegaussVoltageMargin"), 5000u);
    // A resolution past what the word holds saturates.
    Drive far;
    far.positionResolution = 0xFFFFFFFFu;
    far.values = {{"EncoderIncrements", 2000}};
    CRecalcParamSet wide = Build(far);
    Recalculate(wide, Inputs(wide, far));
    EXPECT_EQ(Raw(wide, "HighSpeed"), 0xFFFFFFFFu);
}

TEST(MotorRecalcRules, AFailedPositionResolutionReadSkipsTheHighSpeedLimit) {
    Drive drive;
    drive.positionResolution = std::nullopt;
    drive.values = {{"HighSpeed", 999}};
    CRecalcParamSet set = Build(drive);
    const RecalcOutcome outcome = Recalculate(set, Inputs(set, drive));
    EXPECT_TRUE(outcome.positionResolutionFailed);
    EXPECT_EQ(Raw(set, "HighSpeed"), 999u);
    // The rest goes on.
    EXPECT_EQ(Raw(set, "KP_IQ"), 5000u);
}

TEST(MotorRecalcRules, TypedTextsAndTheirRecords) {
    Drive drive;
    CRecalcParamSet set = Build(drive);
    // 2.5 at scale 1.0 and 0.25 at 0.01, half away from zero; -1 as the drive's 32 bits.
    EXPECT_TRUE(SetRecordFromText(set, "KP_IQ", "2.5"));
    EXPECT_EQ(Raw(set, "KP_IQ"), 3u);
    EXPECT_TRUE(SetRecordFromText(set, "RatedCurrent", "0.25"));
    EXPECT_EQ(Raw(set, "RatedCurrent"), 25u);
    EXPECT_TRUE(SetRecordFromText(set, "SpeedTypeFilter", "-1"));
    EXPECT_EQ(Raw(set, "SpeedTypeFilter"), 0xFFFFFFFFu);
    EXPECT_TRUE(SetRecordFromText(set, "RatedCurrent", "-0.025"));
    EXPECT_EQ(Raw(set, "RatedCurrent"), static_cast<uint32_t>(-3));
    // A text that is no number, or one past the word, is refused and changes nothing.
    for (const char* refused : {"abc", "", "1,5", "2.5x", "1e12"}) {
        EXPECT_FALSE(SetRecordFromText(set, "KP_IQ", refused)) << refused;
        EXPECT_EQ(Raw(set, "KP_IQ"), 3u) << refused;
    }
    // A name the set lacks takes anything and changes nothing.
    EXPECT_TRUE(SetRecordFromText(set, "NoSuchCell", "abc"));
    // The grid's text of a record, and of one without a value.
    EXPECT_EQ(RecordText(*set.Find("RatedCurrent")), "-0.03");
    set.Find("KI_IQ")->known = false;
    EXPECT_EQ(RecordText(*set.Find("KI_IQ")), "read error");
}
