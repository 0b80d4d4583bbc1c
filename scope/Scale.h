#pragma once
// The allowed steps of one scale (time per division, units per division) with
// the text shown for each, ascending and without repeats.

#include <cstddef>
#include <string>
#include <vector>

namespace scope {

class CScale {
  public:
    void Clear();
    // 1 when inserted, 0 when the value is there already (or is no number).
    int Insert(double value, const std::string& label);
    // Replaces value by the first step that reaches it (one part in a million
    // spared), else by the greatest step; gives its index. An empty table leaves
    // the value and gives -1.
    int Snap(double& value) const;
    // Decades from first up to greatest, then steps between them until count is
    // reached. 1; 0 with the table unchanged when first is not above 0 or a value
    // is no finite number (the decades would never end).
    int Build(int count, const std::string& unit, double greatest, double first);
    // "2.5 kV", "100 µs"; without a unit the value stays unscaled ("2 ").
    static std::string FormatStep(double value, const std::string& unit);

    size_t Count() const { return values_.size(); }
    bool Empty() const { return values_.empty(); }
    double Value(size_t index) const { return values_[index]; }
    const std::string& Label(size_t index) const { return labels_[index]; }
    const std::vector<double>& Values() const { return values_; }
    const std::vector<std::string>& Labels() const { return labels_; }

  private:
    std::vector<double> values_;
    std::vector<std::string> labels_;
};

}  // namespace scope
