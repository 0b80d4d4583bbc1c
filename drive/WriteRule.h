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

}  // namespace drive
