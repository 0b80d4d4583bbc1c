// The read status every window shows and the rule that decides what a window writes.
#include <gtest/gtest.h>

#include "drive/ParamCell.h"
#include "drive/WriteRule.h"

using namespace drive;

namespace {

// Each nonzero code tried here other than -303 ends as a read error, positive ones included, so an
// unfamiliar code must not make a variable look absent.
TEST(ReadStatus, OnlyAMissingItemIsNonexistent) {
    EXPECT_EQ(ReadStatus(0), kCellValid);
    EXPECT_EQ(ReadStatus(-303), kCellNonexistent);
    // Time-outs, a lost link, a refused read: transient, the variable stays.
    for (int32_t code : {-1, -2, -30, -302, -304, 5, 0x6060})
        EXPECT_EQ(ReadStatus(code), kCellReadError) << code;
}

// The kind is left at the default of WriteField, which has to be the number kind for the range and
// syntax cases below to apply. An empty minimum or maximum means no limit on that side.
WriteField Number(const std::string& label, const std::string& text, std::optional<double> min = {},
                  std::optional<double> max = {}) {
    WriteField f;
    f.label = label;
    f.text = text;
    f.minimum = min;
    f.maximum = max;
    return f;
}

TEST(WriteRule, ABadNumberRefusesTheWholeWriteAndNamesTheField) {
    struct Case {
        std::string text;
        bool refused;
    };
    // Outer blanks, one sign and an exponent pass. A plain strtod would also take "0x10", "nan"
    // and "inf", and would stop quietly at the "a" of "12a", so the rule is stricter. Limits are
    // inclusive: 100 passes, 101 does not.
    const Case cases[] = {{"12", false}, {" -3.5 ", false}, {"+4", false},  {"1e1", false},
                          {"12a", true}, {"1,5", true},     {"--1", true},  {"0x10", true},
                          {"1 2", true}, {"+-1", true},     {"nan", true},  {"inf", true},
                          {"101", true}, {"-101", true},    {"100", false}, {"-100", false}};
    for (const Case& c : cases) {
        // The good field stands first on purpose: had the plan been filled while checking, index 0
        // would remain in it after the refusal at index 1.
        const std::vector<WriteField> fields{Number("Speed", "5"), Number("Gain", c.text, -100, 100)};
        const WritePlan plan = CheckWrite(fields);
        EXPECT_EQ(plan.refused, c.refused) << c.text;
        if (c.refused) {
            EXPECT_EQ(plan.refusedField, 1);
            EXPECT_NE(plan.message.find("Gain"), std::string::npos) << plan.message;
            EXPECT_TRUE(plan.write.empty());
        } else {
            EXPECT_EQ(plan.write, (std::vector<size_t>{0, 1}));
        }
    }
}

TEST(WriteRule, FieldsWithoutAValueAreSkippedAndNamedTheOthersWritten) {
    std::vector<WriteField> fields{Number("A", "read error"), Number("B", "nonexistent"), Number("C", ""),
                                   Number("D", "7")};
    WriteField none;
    none.label = "Mode";
    none.kind = WriteFieldKind::Choice;
    none.selection = -1;
    fields.push_back(none);
    WriteField dependent = Number("Mode value", "3");
    // dependsOn is an index into the same vector, here "Mode" at 4. The text "3" is a good number,
    // yet the field is skipped because that choice has no selection. A field inserted above would
    // shift the index.
    dependent.dependsOn = 4;  // its meaning comes from the mode
    fields.push_back(dependent);
    WriteField third;
    third.label = "Enable";
    third.kind = WriteFieldKind::Check;
    // A check of 2 is neither on nor off, so there is nothing to write. "Brake" is a copy with 1
    // and is written.
    third.check = 2;
    fields.push_back(third);
    WriteField checked = third;
    checked.label = "Brake";
    checked.check = 1;
    fields.push_back(checked);
    WriteField statusChoice = none;
    statusChoice.label = "Input";
    statusChoice.selection = 2;
    // The selection alone would be valid; the status text still keeps the field out.
    statusChoice.text = "read error";
    fields.push_back(statusChoice);

    const WritePlan plan = CheckWrite(fields);
    ASSERT_FALSE(plan.refused);
    EXPECT_EQ(plan.write, (std::vector<size_t>{3, 7}));
    EXPECT_EQ(plan.skipped, (std::vector<size_t>{0, 1, 2, 4, 5, 6, 8}));
    // Values are looked up by field index, not by place in the write list: "D" comes first in that
    // list but its 7.0 sits at 3.
    EXPECT_DOUBLE_EQ(plan.values[3], 7.0);
    const std::string note = plan.SkippedNote(fields);
    for (const char* name : {"A", "B", "C", "Mode", "Mode value", "Enable", "Input"})
        EXPECT_NE(note.find(std::string("\n") + name), std::string::npos) << name;
    EXPECT_EQ(note.find("Brake"), std::string::npos);
}

TEST(WriteRule, ASkippedFieldIsNotCheckedAsANumber) {
    // A dependent field with a bad text is skipped with its choice, not refused.
    WriteField choice;
    choice.label = "Mode";
    choice.kind = WriteFieldKind::Choice;
    const std::vector<WriteField> fields{choice, [] {
                                             WriteField f = Number("Value", "abc");
                                             f.dependsOn = 0;
                                             return f;
                                         }()};
    const WritePlan plan = CheckWrite(fields);
    EXPECT_FALSE(plan.refused);
    EXPECT_TRUE(plan.write.empty());
    // With an empty field list a skipped index has no field to name, and the note must still hold
    // some text.
    EXPECT_EQ(plan.SkippedNote({}).empty(), false);
}

}  // namespace
