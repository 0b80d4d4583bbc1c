/*
 * Makes axis labels from a number or a day count and a format string. A number format reaches
 * snprintf only after IsSafeNumberFormat has accepted it, and "%g" takes its place otherwise.
 * Dates are split into calendar fields by integer arithmetic and handed to strftime, with an empty
 * label for values or formats outside the limits.
 */
#include "scope/TickFormat.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace scope {

namespace {

constexpr int kMaxWidth = 64;
constexpr int kMaxPrecision = 40;

// Reads up to three digits; false when the number is larger than limit.
bool ReadBounded(const std::string& text, size_t& i, int limit) {
    int value = 0;
    int digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Stopping at the fourth digit keeps value far from overflow. No digits at all reads as 0
        // and passes, since width and precision are optional.
        if (++digits > 3) return false;
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    return value <= limit;
}

std::string Print(const char* format, double value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first call only measures. The buffer gets one more character for the terminator, which
    // the last resize cuts off again.
    const int size = std::snprintf(nullptr, 0, format, value);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(size));
    return text;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year. Day
    // 0 becomes 719468: era 4, year 369 of it and day 306, which is 1 January 1970 after the
    // January and February correction below.
    days += 719468;
    // Rounds down for negative days too, as plain division would round toward zero and make doe
    // negative.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    year = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
}

bool IsLeap(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

bool IsSafeNumberFormat(const std::string& format) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        // A doubled percent sign prints itself and takes no argument, so it doesn't count as a
        // conversion.
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && (format[i] == '-' || format[i] == '+' || format[i] == ' ' ||
                                     format[i] == '#' || format[i] == '0'))
            ++i;
        if (!ReadBounded(format, i, kMaxWidth)) return false;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!ReadBounded(format, i, kMaxPrecision)) return false;
        }
        if (i >= format.size()) return false;
        const char c = format[i];
        // Print passes exactly one double, so other conversions, "*" and length modifiers are
        // refused here. A format with no conversion passes and gives a fixed label.
        if (c != 'e' && c != 'E' && c != 'f' && c != 'g' && c != 'G') return false;
        if (++conversions > 1) return false;
    }
    return true;
}

std::string FormatNumberLabel(const std::string& format, double value) {
    return Print(IsSafeNumberFormat(format) ? format.c_str() : "%g", value);
}

std::string FormatDateLabel(const std::string& format, double value) {
    // Years 100 to 9999, the range such dates have.
    if (!std::isfinite(value) || value < -657434.0 || value >= 2958466.0) return {};
    if (format.size() > 200) return {};
    const double whole = std::trunc(value);
    // The time of day counts forward even for negative values: -1.25 is 29 December 1899 at 06:00.
    double fraction = std::fabs(value - whole);
    long long seconds = std::llround(fraction * 86400.0);
    long long dayNumber = static_cast<long long>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        dayNumber += value < 0 ? -1 : 1;
    }
    // 30 December 1899 is 25569 days before 1 January 1970.
    long long year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(dayNumber - 25569, year, month, day);
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(seconds / 3600);
    tm.tm_min = static_cast<int>(seconds / 60 % 60);
    tm.tm_sec = static_cast<int>(seconds % 60);
    const long long days1970 = dayNumber - 25569;
    // The added 7 lifts the negative remainder of earlier dates: -1 gives 10 % 7 = 3, a Wednesday.
    tm.tm_wday = static_cast<int>(((days1970 % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Zero-based, with the leap day added from March on: 1 March 2000 is 59 + 1 - 1 + 1 = 60.
    tm.tm_yday = kBefore[month - 1] + static_cast<int>(day) - 1 + (month > 2 && IsLeap(year) ? 1 : 0);
    tm.tm_isdst = 0;
    char buffer[256];
    // Returns 0 when the text doesn't fit, and building the string from n then gives an empty
    // label and not the buffer's undefined content.
    const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
    return std::string(buffer, n);
}

}  // namespace scope
