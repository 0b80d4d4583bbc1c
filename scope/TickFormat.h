#pragma once
// Tick labels from formats that come from files: literal text, "%%" and at most
// one floating conversion are used as given; anything else draws with "%g".

#include <optional>
#include <string>

namespace scope {

// True when the format is safe to hand to printf with one double.
bool IsSafeNumberFormat(const std::string& format);
// The value printed with the format, or with "%g" when the format is not safe.
std::string FormatNumberLabel(const std::string& format, double value);
// The value taken as days since 30 December 1899 (time of day as the fraction),
// printed with strftime codes; empty for a date out of range or a text too long.
std::string FormatDateLabel(const std::string& format, double value);

}  // namespace scope
