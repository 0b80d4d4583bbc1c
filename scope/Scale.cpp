/*
 * Builds and searches the sorted step table of a scale. Build fills it through Insert, which keeps
 * values_ and labels_ in step by index; Snap then moves a requested value onto the table.
 * FormatStep writes the label of a step and needs no table. Values pass through Tidy before they
 * are compared or stored by Build, so that equal steps meet as equal doubles.
 */
#include "scope/Scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace scope {

namespace {

// Products of decimal steps drift (0.0001 x 10000 is not quite 1); fifteen
// significant digits give back the step a user means.
double Tidy(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return std::strtod(text, nullptr);
}

std::string PrintF(double value) {
    // The first call writes nothing and gives the length; the extra character holds the terminator
    // and is cut off again below.
    int size = std::snprintf(nullptr, 0, "%f", value);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.resize(static_cast<size_t>(size));
    return text;
}

}  // namespace

void CScale::Clear() {
    values_.clear();
    labels_.clear();
}

int CScale::Insert(double value, const std::string& label) {
    // NaN compares false with everything, so it would land at the front and break the order.
    if (std::isnan(value)) return 0;
    size_t index = 0;
    while (index < values_.size() && values_[index] < value) ++index;
    if (index < values_.size() && values_[index] == value) return 0;
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), value);
    labels_.insert(labels_.begin() + static_cast<std::ptrdiff_t>(index), label);
    return 1;
}

int CScale::Snap(double& value) const {
    if (values_.empty()) return -1;
    for (size_t i = 0; i < values_.size(); ++i) {
        // The slack lets rounding errors pass: with steps 0.1 and 0.2, a value of 0.10000005 gives
        // 0.1, as 0.1 * 1.000001 is 0.1000001.
        if (values_[i] * 1.000001 >= value) {
            value = values_[i];
            return static_cast<int>(i);
        }
    }
    value = values_.back();
    return static_cast<int>(values_.size() - 1);
}

int CScale::Build(int count, const std::string& unit, double greatest, double first) {
    // Checked before Clear, so a refused call leaves the old table standing.
    if (!std::isfinite(first) || !std::isfinite(greatest) || first <= 0) return 0;
    Clear();
    std::vector<double> decades;
    for (int k = 0;; ++k) {
        const double v = Tidy(first * std::pow(10.0, k));
        if (!(v <= greatest) || !std::isfinite(v)) break;
        decades.push_back(v);
        Insert(v, FormatStep(v, unit));
    }
    std::vector<double> products;
    if (static_cast<int>(decades.size()) < count) {
        // A multiplier runs through the decades before the count is checked, so the table can
        // exceed count. With first 1, greatest 100 and count 6 there are 3 decades; 5 adds 5 and
        // 50, 2 adds 2 and 20, and it ends with 7 steps.
        for (double m : {5.0, 2.0, 7.5, 2.5, 6.0, 3.0, 8.0, 4.0}) {
            for (size_t i = 0; i + 1 < decades.size(); ++i) {
                const double p = Tidy(decades[i] * m);
                if (p > greatest) break;
                products.push_back(p);
            }
            if (static_cast<int>(products.size() + decades.size()) >= count) break;
        }
    }
    for (double p : products) Insert(p, FormatStep(p, unit));
    return 1;
}

std::string CScale::FormatStep(double value, const std::string& unit) {
    const char* prefix = "";
    if (!unit.empty()) {
        if (value < 0.001) {
            value *= 1e6;
            prefix = "\xC2\xB5";  // micro sign
        } else if (value < 1) {
            value *= 1000;
            prefix = "m";
        } else if (value < 1000) {
        } else if (value < 1e6) {
            value /= 1000;
            prefix = "k";
        } else if (value < 1e9) {
            value /= 1e6;
            prefix = "M";
        } else {
            value /= 1e9;
            prefix = "G";
        }
    }
    std::string text = PrintF(value);
    // The trailing zeros of %f go: 2500 with unit V becomes 2.500000, then "2.5 kV".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text + " " + prefix + unit;
}

}  // namespace scope
