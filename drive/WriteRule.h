#pragma once
// What a window writes to the drive, decided before anything is written: every typed number is
// checked first (one bad field refuses the whole write), and fields that show no value of their
// own (a status entry, no selection, a third check state) are skipped and named afterwards.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace drive {

// The texts a field shows in place of a value.
constexpr const char* kReadErrorText = "read error";
constexpr const char* kNonexistentText = "nonexistent";
// True for "read error", "nonexistent" and the empty entry.
bool IsStatusEntry(const std::string& text);

enum class WriteFieldKind { Number, Choice, Check };

struct WriteField {
    std::string label;  // names the field in the messages
    WriteFieldKind kind = WriteFieldKind::Number;
    std::string text;                        // Number: the typed text; Choice: the selected entry's text
    int selection = -1;                      // Choice: -1 none
    int check = 0;                           // Check: 0 clear, 1 set, 2 the third state
    std::optional<double> minimum, maximum;  // Number: the item's limits, in the text's units
    // The field whose choice gives this one its meaning (-1 none): skipped when that one is.
    int dependsOn = -1;
};

struct WritePlan {
    // The whole write refused: nothing is written, message names the field.
    bool refused = false;
    int refusedField = -1;
    std::string message;
    // In field order.
    std::vector<size_t> write;
    std::vector<size_t> skipped;
    // Number fields: the parsed value, by field index (0 for the others).
    std::vector<double> values;
    // The note shown after the write when fields were skipped (empty when none was).
    std::string SkippedNote(const std::vector<WriteField>& fields) const;
};

// A whole number in the C locale: blanks around it, an optional sign, digits with an optional
// point and exponent, nothing else. None for any other text.
std::optional<double> ParseFieldNumber(const std::string& text);

WritePlan CheckWrite(const std::vector<WriteField>& fields);

// The one wording of a typed number the write refuses, naming the field by its label:
//   Max velocity: "abc" is not a number. Nothing was written.
//   Max velocity: 12 is outside the limits 0 ... 10. Nothing was written.
//   Max velocity: 5000000000 does not fit the drive's item. Nothing was written.
std::string NotANumberMessage(const std::string& label, const std::string& text);
// The reason alone ("abc" is not a number), for a message of another ending.
std::string NotANumberReason(const std::string& text);
// A number where a whole one belongs (a count, a time in milliseconds): 1.5 is not a whole number.
std::string NotAWholeNumberMessage(const std::string& label, const std::string& text);
// A whole number checked: none when it is one within the limits, else the message (one of the above).
std::optional<std::string> RefusedWholeNumber(const std::string& label, const std::string& text,
                                              std::optional<double> minimum = std::nullopt,
                                              std::optional<double> maximum = std::nullopt);
std::string OutsideLimitsMessage(const std::string& label, const std::string& text,
                                 std::optional<double> minimum, std::optional<double> maximum);
std::string DoesNotFitMessage(const std::string& label, const std::string& text);
// A typed number checked as the write rule does (a number, within the limits when given): none when
// it passes, else the message.
std::optional<std::string> RefusedNumber(const std::string& label, const std::string& text,
                                         std::optional<double> minimum = std::nullopt,
                                         std::optional<double> maximum = std::nullopt);

}  // namespace drive
