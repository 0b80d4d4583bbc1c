/*
 * Walks the text after a "%" with one index that only moves forward, first over flags, width and
 * precision, then over the length modifier, and accepts the text only when exactly one character
 * is then left.
 */
#include "config/PrintfSpec.h"

#include <string_view>

namespace config {

std::optional<PrintfSpec> ParsePrintfSpec(const std::string& text, size_t maxDigits) {
    size_t i = 0;
    while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) ++i;
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from <= maxDigits;
    };
    if (!digits()) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return std::nullopt;
    }
    PrintfSpec spec;
    spec.flags = text.substr(0, i);
    // Longer modifiers stand before their own prefixes: with "h" tried first, "hhd" would leave
    // "hd" and be rejected.
    for (const std::string_view length : {"hh", "h", "ll", "l", "L"})
        if (text.compare(i, length.size(), length) == 0) {
            spec.length = std::string(length);
            i += length.size();
            break;
        }
    if (i + 1 != text.size()) return std::nullopt;
    spec.conversion = text[i];
    return spec;
}

}  // namespace config
