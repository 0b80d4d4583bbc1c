#pragma once
// One printf conversion as a description or a motor database gives it: the text after "%".

#include <cstddef>
#include <optional>
#include <string>

namespace config {

struct PrintfSpec {
    std::string flags;   // flags, width and precision, as written
    std::string length;  // "", "hh", "h", "l", "ll" or "L"
    char conversion = 0;
};

// Flags ("-+ #0"), a width and a precision of at most maxDigits digits each, an optional length
// modifier and one conversion letter, nothing after it; none for any other text (a "*", a second
// conversion), so that a file can never make the program read arguments it has not passed.
std::optional<PrintfSpec> ParsePrintfSpec(const std::string& text, size_t maxDigits);

}  // namespace config
