/*
 * Converts doubles to text and back with std::to_chars and std::from_chars, and to bounded
 * integers. Each formatter fills a stack buffer and returns an empty string if the conversion
 * fails. Both integer conversions end in Saturate, which holds the range checks.
 */
#include "drive/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace drive {

std::string DriveFormatFixed(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 30);
    // The integer part of a double has at most 309 digits.
    char buffer[400];
    // With sign, point and 30 decimals the longest finite result is 341 characters, so the buffer
    // suffices.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}

std::string DriveFormatShortest(double value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

std::string DriveFormatGeneral(double value, int precision) {
    char buffer[40];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                 std::clamp(precision, 1, 17));
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

double DriveParseNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // from_chars rejects a leading plus, so the sign is taken here and applied at the end.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    double value = 0.0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (r.ec == std::errc::invalid_argument) return 0.0;
    // Out of range: from_chars leaves the value alone; atof gives an infinity or zero.
    if (r.ec == std::errc::result_out_of_range) {
        // r.ptr marks the end of the number, so trailing text cannot supply the exponent: "1e-999"
        // gives 0, "-1e999" minus infinity.
        const std::string_view digits = text.substr(i, static_cast<size_t>(r.ptr - (text.data() + i)));
        const size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

namespace {
// The bounds are tested before the cast, because casting an out-of-range double is undefined.
long long Saturate(double value, long long min, long long max) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(min)) return min;
    if (value >= static_cast<double>(max)) return max;
    return static_cast<long long>(value);
}
}  // namespace

long long DriveRoundHalfAway(double value, long long min, long long max) {
    // 2.5 becomes 3.0 and -2.5 becomes -3.0 before Saturate truncates.
    return Saturate(value < 0 ? value - 0.5 : value + 0.5, min, max);
}

long long DriveTruncate(double value, long long min, long long max) {
    return Saturate(value, min, max);
}

}  // namespace drive
