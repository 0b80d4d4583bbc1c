#pragma once

// Whole-text decimal number readers used where a malformed number must be refused rather than
// half-read (identity and version texts, value texts).

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/StringHelpers.h"

namespace foundation {

namespace strict_number {

// The whole text is an optional '-' followed by decimal digits that fit T.
template <class T>
bool ParseDecimal(std::string_view text, T* value) {
    if (text.empty()) return false;
    if (text.front() == '+') return false;
    T parsed{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, parsed, 10);
    if (ec != std::errc() || ptr != last) return false;
    *value = parsed;
    return true;
}

// Blanks around a number; the terminating zeros of a fixed buffer count among them.
inline constexpr std::string_view kBlanks{" \t\r\n\0", 5};

inline bool IsBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

}  // namespace strict_number

}  // namespace foundation
