/*
 * Picks the whole-number rule or the general one for a typed value and flattens the optional
 * refusal it returns into a plain string.
 */
#include "setup/WriteReports.h"

#include "drive/WriteRule.h"

namespace setup {

std::string NumberRefusal(const std::string& label, const std::string& text, bool whole,
                          std::optional<double> minimum, std::optional<double> maximum) {
    const std::optional<std::string> why = whole ? drive::RefusedWholeNumber(label, text, minimum, maximum)
                                                 : drive::RefusedNumber(label, text, minimum, maximum);
    return why.value_or(std::string());
}

}  // namespace setup
