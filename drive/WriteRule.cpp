/*
 * Decides what an edit may send to the drive and words the messages for what it may not.
 * CheckWrite first marks the fields without a value, then checks the remaining numbers with
 * RefusedNumber, and only then splits the field indexes into written and skipped ones. The check
 * and the value taken after it both go through ParseFieldNumber, so they agree on what a text
 * means. Nothing here talks to the drive or shows a window; the caller acts on the returned plan
 * or message.
 */
#include "drive/WriteRule.h"

#include <charconv>
#include <cmath>

#include "drive/NumberText.h"

namespace drive {
namespace {

// A choice with a selection but an empty text still counts as a value; IsStatusEntry alone would
// take the empty text for a status.
bool Skips(const WriteField& field) {
    switch (field.kind) {
        case WriteFieldKind::Number:
            return IsStatusEntry(field.text);
        case WriteFieldKind::Choice:
            return field.selection < 0 || (!field.text.empty() && IsStatusEntry(field.text));
        case WriteFieldKind::Check:
            return field.check != 0 && field.check != 1;
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The shortest text that reads back as the limit, without an exponent (100000, not 1e+05).
std::string Limit(double value) {
    // The fixed form writes out every digit, so 1e300 overflows the 64 bytes; to_chars then
    // reports an error and the other formatter takes over.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : DriveFormatShortest(value);
}

}  // namespace

bool IsStatusEntry(const std::string& text) {
    const std::string t = Trimmed(text);
    return t.empty() || t == kReadErrorText || t == kNonexistentText;
}

std::optional<double> ParseFieldNumber(const std::string& text) {
    std::string t = Trimmed(text);
    // from_chars takes no leading plus, so one is removed by hand, and a second sign after it, as
    // in "+-5", is refused.
    if (!t.empty() && t[0] == '+') {
        t.erase(0, 1);
        if (!t.empty() && (t[0] == '+' || t[0] == '-')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double value = 0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, value, std::chars_format::general);
    // Leftover characters refuse the text, so "12 rpm" and "1,5" give none. The finite test is
    // needed because from_chars also reads "inf" and "nan".
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

WritePlan CheckWrite(const std::vector<WriteField>& fields) {
    WritePlan plan;
    plan.values.assign(fields.size(), 0.0);
    std::vector<bool> skipped(fields.size(), false);
    for (size_t i = 0; i < fields.size(); ++i) skipped[i] = Skips(fields[i]);
    // A field whose meaning comes from a skipped choice is skipped too, along the whole chain.
    for (bool changed = true; changed;) {
        // One pass is not enough when a field depends on a later one: with 0 on 1, 1 on 2 and 2
        // skipped, the first pass marks 1 and the second marks 0. A pass that marks nothing ends
        // the loop, so even a circle of dependencies terminates.
        changed = false;
        for (size_t i = 0; i < fields.size(); ++i) {
            const int on = fields[i].dependsOn;
            if (skipped[i] || on < 0 || static_cast<size_t>(on) >= fields.size() || !skipped[on]) continue;
            skipped[i] = true;
            changed = true;
        }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        const WriteField& field = fields[i];
        // Text in a skipped number field can't refuse the write.
        if (skipped[i] || field.kind != WriteFieldKind::Number) continue;
        const std::optional<std::string> why =
            RefusedNumber(field.label, field.text, field.minimum, field.maximum);
        if (why) {
            plan.refused = true;
            plan.refusedField = static_cast<int>(i);
            plan.message = *why;
            plan.write.clear();
            plan.skipped.clear();
            return plan;
        }
        const std::optional<double> value = ParseFieldNumber(field.text);
        plan.values[i] = *value;
    }
    for (size_t i = 0; i < fields.size(); ++i) (skipped[i] ? plan.skipped : plan.write).push_back(i);
    return plan;
}

std::string NotANumberReason(const std::string& text) {
    // Appended, not literal + temporary (g++ 12 warns falsely on that form).
    std::string reason = "\"";
    reason += Trimmed(text);
    reason += "\" is not a number";
    return reason;
}

std::string NotANumberMessage(const std::string& label, const std::string& text) {
    return label + ": " + NotANumberReason(text) + ". Nothing was written.";
}

std::string NotAWholeNumberMessage(const std::string& label, const std::string& text) {
    return label + ": " + Trimmed(text) + " is not a whole number. Nothing was written.";
}

std::optional<std::string> RefusedWholeNumber(const std::string& label, const std::string& text,
                                              std::optional<double> minimum, std::optional<double> maximum) {
    if (std::optional<std::string> why = RefusedNumber(label, text, minimum, maximum)) return why;
    // RefusedNumber has already parsed this text, so the value is there. With limits 0 ... 10,
    // 12.5 is told as outside the limits and 1.5 as not whole, while 2.0 passes.
    const double value = *ParseFieldNumber(text);
    if (value != std::trunc(value)) return NotAWholeNumberMessage(label, text);
    return std::nullopt;
}

std::string OutsideLimitsMessage(const std::string& label, const std::string& text,
                                 std::optional<double> minimum, std::optional<double> maximum) {
    return label + ": " + Trimmed(text) + " is outside the limits " +
           (minimum ? Limit(*minimum) : std::string("-")) + " ... " +
           (maximum ? Limit(*maximum) : std::string("-")) + ". Nothing was written.";
}

std::string DoesNotFitMessage(const std::string& label, const std::string& text) {
    return label + ": " + Trimmed(text) + " does not fit the drive's item. Nothing was written.";
}

std::optional<std::string> RefusedNumber(const std::string& label, const std::string& text,
                                         std::optional<double> minimum, std::optional<double> maximum) {
    const std::optional<double> value = ParseFieldNumber(text);
    if (!value) return NotANumberMessage(label, text);
    // Both limits are inclusive, and a missing one leaves its side open.
    if ((minimum && *value < *minimum) || (maximum && *value > *maximum))
        return OutsideLimitsMessage(label, text, minimum, maximum);
    return std::nullopt;
}

// Needs the same list that CheckWrite was given, since `skipped` holds positions in it.
std::string WritePlan::SkippedNote(const std::vector<WriteField>& fields) const {
    if (skipped.empty()) return {};
    std::string note = "Not written (no value to write):";
    for (size_t i : skipped) {
        note += '\n';
        note += i < fields.size() ? fields[i].label : std::string("?");
    }
    return note;
}

}  // namespace drive
