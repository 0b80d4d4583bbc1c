/*
 * Keeps version records consistent and turns them into display text and a compact comma-separated
 * form that Parse reads back. Set and Parse both finish with Normalise, which the text functions
 * rely on through the major-only flag. Separate helpers pack dotted versions into one 64-bit
 * number, turn value texts into raw bytes and name the bus types. The parsers build their result
 * aside and store it only once the whole text has been accepted.
 */
#include "foundation/Version.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/StrictNumber.h"

namespace foundation {

using strict_number::ParseDecimal;

void CVersion::Reset() {
    majorOnly = false;
    major = minor = patch = -1;
    preState = 0;
    preNumber = 0;
}

void CVersion::Set(int32_t newMajor, int32_t newMinor, int32_t newPatch, uint32_t state, uint32_t number) {
    major = newMajor;
    minor = newMinor;
    patch = newPatch;
    preState = state;
    preNumber = number;
    Normalise();
}

void CVersion::Normalise() {
    // Without a known major number the flag has no meaning, so it is cleared while minor and patch
    // keep their values.
    if (major < 0) {
        majorOnly = false;
        return;
    }
    // One missing part is enough: 2, 5, -1 becomes major only with 0 and 0, and the known 5 is
    // dropped.
    if (minor == -1 || patch == -1) {
        minor = 0;
        patch = 0;
        majorOnly = true;
    } else {
        majorOnly = false;
    }
}

namespace {

std::string PartText(int32_t value) {
    return value < 0 ? std::string("?") : std::to_string(value);
}

}  // namespace

std::string CVersion::GetNumberText() const {
    if (majorOnly) return PartText(major);
    return PartText(major) + "." + PartText(minor) + "." + PartText(patch);
}

std::string GetPrereleaseName(uint32_t state) {
    switch (state) {
        case kPrereleaseAlpha:
            return "alpha";
        case kPrereleaseBeta:
            return "beta";
        case kPrereleaseRc:
            return "rc";
        case kPrereleaseNb:
            return "nb";
        case kPrereleaseFake:
            return "fake";
        default: {
            std::string name = "'";
            // The signed form makes a state of 0xFFFFFFFF read '-1' instead of 4294967295.
            name += std::to_string(static_cast<int32_t>(state));
            name += '\'';
            return name;
        }
    }
}

std::string CVersion::GetText() const {
    std::string text = GetNumberText();
    if (preState != 0) {
        text += '-';
        text += GetPrereleaseName(preState);
        text += std::to_string(static_cast<int32_t>(preNumber));
    }
    return text;
}

std::string CVersion::GetCompactText() const {
    char buffer[96];
    if (majorOnly) {
        // Writing -1 rather than the stored zeros lets Parse restore the major-only flag through
        // Normalise; plain zeros would read back as a full x.0.0.
        std::snprintf(buffer, sizeof buffer, "%d,-1,-1,%d,%d", major, static_cast<int32_t>(preState),
                      static_cast<int32_t>(preNumber));
    } else {
        std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%d", major, minor, patch,
                      static_cast<int32_t>(preState), static_cast<int32_t>(preNumber));
    }
    return buffer;
}

namespace {

// Prerelease fields are written signed ("%d") but held unsigned: accept both spellings.
bool ParseUnsignedField(std::string_view text, uint32_t* value) {
    // The 64-bit intermediate holds both spellings: -1 and 4294967295 pass the range check and end
    // as the same 0xFFFFFFFF.
    int64_t wide = 0;
    if (!ParseDecimal(text, &wide)) return false;
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<uint32_t>::max())
        return false;
    *value = static_cast<uint32_t>(wide);
    return true;
}

}  // namespace

bool CVersion::Parse(std::string_view text, int& position) {
    // Resetting first means that every failure below leaves an unknown version, never the previous
    // one.
    Reset();
    if (position < 0 || static_cast<size_t>(position) >= text.size()) return false;

    std::string_view fields[5];
    size_t start = static_cast<size_t>(position);
    size_t end = start;
    for (int i = 0; i < 5; ++i) {
        if (start > text.size()) return false;
        end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        fields[i] = text.substr(start, end - start);
        // The first four fields must each end at a comma; only the fifth may run to the end of the
        // text.
        if (i < 4 && end == text.size()) return false;  // fewer than five numbers
        start = end + 1;
    }

    // The numbers go into a separate record, so a bad later field cannot leave this one half
    // filled.
    CVersion parsed;
    if (!ParseDecimal(fields[0], &parsed.major) || !ParseDecimal(fields[1], &parsed.minor) ||
        !ParseDecimal(fields[2], &parsed.patch) || !ParseUnsignedField(fields[3], &parsed.preState) ||
        !ParseUnsignedField(fields[4], &parsed.preNumber)) {
        return false;
    }
    parsed.Normalise();
    *this = parsed;
    // For "1,2,3,0,0,9" read from 0 this gives 9, the index of the comma. A caller reading on has
    // to step over it, or the next first field would be empty.
    position = end < text.size() ? static_cast<int>(end) : -1;
    return true;
}

bool CVersion::operator==(const CVersion& other) const {
    if (major != other.major || minor != other.minor || patch != other.patch || preState != other.preState) {
        return false;
    }
    // A release ignores preNumber, so leftover numbers do not make two releases differ.
    return preState == 0 || preNumber == other.preNumber;
}

uint64_t VersionTextToNumber(std::string_view text, bool* ok) {
    if (ok) *ok = true;
    if (text.empty()) return 0;
    auto refuse = [ok]() -> uint64_t {
        if (ok) *ok = false;
        return 0;
    };
    if (text.size() > 49) return refuse();

    uint64_t value = 0;
    int parts = 0;
    size_t start = 0;
    // Runs at least once per text. A trailing dot, as in "1.", leads to one more pass with an
    // empty part, which is refused.
    while (true) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        uint32_t number = 0;
        // The sign is tested before parsing, so "-0" is refused although its value would fit.
        if (part.empty() || part.front() == '-' || !ParseDecimal(part, &number) || number > 0xFFFF) {
            return refuse();
        }
        value = (value << 16) | number;  // more than four parts: the oldest part falls off the top
        ++parts;
        if (end == text.size()) break;
        start = end + 1;
    }
    for (; parts < 4; ++parts) value <<= 16;
    return value;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The first characters after leading blanks choose the form: quote, lower-case "0x" or decimal.
// Each form fills a local byte list, and the caller's buffer is written only after the last
// possible refusal.
bool ParseValueText(std::string_view text, std::vector<uint8_t>& buffer, std::string* error) {
    auto refuse = [&](const char* why) {
        if (error) *error = std::string(why) + ": '" + std::string(text) + "'";
        return false;
    };
    while (!text.empty() && strict_number::IsBlank(text.front())) text.remove_prefix(1);

    std::vector<uint8_t> bytes;
    if (text.empty()) {
        bytes.assign(4, 0);
    } else if (text.front() == '\'') {
        for (char c : text) {
            if (c != '\'') bytes.push_back(static_cast<uint8_t>(c));
        }
        if (bytes.empty()) bytes.push_back(0);
    } else if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        std::string_view digits = text.substr(2);
        while (!digits.empty() && strict_number::IsBlank(digits.back())) digits.remove_suffix(1);
        // Digits are taken in pairs, so "0x1" is refused while "0x01" gives one byte.
        if (digits.empty() || digits.size() % 2 != 0) return refuse("Invalid hexadecimal value");
        for (size_t i = 0; i < digits.size(); i += 2) {
            int high = HexDigit(digits[i]);
            int low = HexDigit(digits[i + 1]);
            if (high < 0 || low < 0) return refuse("Invalid hexadecimal value");
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
    } else {
        int64_t number = 0;
        if (!ParseDecimal(platform::TrimView(text, strict_number::kBlanks), &number))
            return refuse("Invalid number");
        // The range joins signed and unsigned 32-bit numbers, so -1 and 4294967295 both give FF FF
        // FF FF.
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<uint32_t>::max()) {
            return refuse("Number out of range");
        }
        uint32_t raw = static_cast<uint32_t>(number);
        // Shifting makes the byte order independent of the machine: 300 gives 2C 01 00 00.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
    }

    if (buffer.empty()) {
        buffer = std::move(bytes);
    } else {
        // The buffer keeps its size. With two bytes, 300 stores 2C 01 and its upper bytes are cut
        // off without an error; with eight bytes, the last four stay as they were.
        size_t count = std::min(buffer.size(), bytes.size());
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), buffer.begin());
    }
    if (error) error->clear();
    return true;
}

std::string GetBusTypeName(int busType) {
    switch (busType) {
        case 1:
            return "Modbus";
        case 2:
            return "CANopen";
        case 3:
            return "Profibus";
        case 4:
            return "Ethercat";
        default:
            return std::string();
    }
}

std::string GetBusTypeShortName(int busType) {
    switch (busType) {
        case 1:
            return "COM";
        case 2:
            return "CAN";
        case 3:
            return "PRO";
        case 4:
            return "ETH";
        default:
            return std::string();
    }
}

}  // namespace foundation
