/*
 * Converts a GUID between its dashed text and the drive's 16-byte layout, and makes new random
 * ones. Parsing places bytes through kOrder, and formatting names the same positions directly, so
 * the two must stay mirror images. Generation works on the drive layout and ends in the formatter.
 */
#include "drive/Guid.h"

#include <cstdio>

#include "platform/Random.h"

namespace drive {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text byte i (in written order) lands at this index of the drive's layout.
constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

bool ParseGuid(std::string_view text, GuidBytes& out) {
    // Braces count only as a pair: 38 characters shrink to the 36 inside, and a lone brace fails
    // the length check below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    uint8_t raw[16];
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        // Reading i + 1 stays in range because each field has an even number of digits, so a pair
        // never straddles a dash or the end.
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        raw[n++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    if (n != 16) return false;
    // out is written only here, so a refused text leaves the caller's bytes unchanged.
    for (int i = 0; i < 16; ++i) out[kOrder[i]] = raw[i];
    return true;
}

std::string FormatGuid(const GuidBytes& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return buf;
}

std::string NewGuidText() {
    GuidBytes g{};
    if (!platform::RandomBytes(g.data(), g.size())) return {};
    // Version 4 in the high nibble of the third field, the variant 10xx in byte 8.
    g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);
    g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
    GuidBytes zero{};
    if (g == zero) return {};
    return FormatGuid(g);
}

}  // namespace drive
