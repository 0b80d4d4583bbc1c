#include "setup/WriteReports.h"

#include <cmath>

#include "drive/WriteRule.h"

namespace setup {

std::string NumberRefusal(const std::string& label, const std::string& text, bool whole,
                          std::optional<double> minimum, std::optional<double> maximum) {
    drive::WriteField field;
    field.label = label;
    field.text = text;
    field.minimum = minimum;
    field.maximum = maximum;
    const drive::WritePlan plan = drive::CheckWrite({field});
    if (plan.refused) return plan.message;
    const std::optional<double> value = drive::ParseFieldNumber(text);
    if (value && (!whole || *value == std::floor(*value))) return {};
    // A status text (the rule skips it) or a fraction where a whole number is due.
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    const std::string shown =
        first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return label + ": \"" + shown + (value ? "\" is not a whole number" : "\" is not a number") +
           ". Nothing was written.";
}

}  // namespace setup
