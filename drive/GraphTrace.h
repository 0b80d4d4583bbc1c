#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace drive {

// The most values a trace read from a file may hold: evenly spaced ones take no room, but every
// user of a trace walks them.
constexpr size_t kMaxTraceValues = size_t{1} << 22;

// The steps of an axis: values with their labels (the display appends the unit).
class CGraphScale {
  public:
    // Fills the scale from a "Scale" element: "count" pairs of value,label in its text. Gives an
    // empty text, or the error: "count" missing or negative, or no memory for the pairs. A text
    // shorter than the count gives the pairs it holds.
    std::string ReadXml(const foundation::CXmlNode& node);
    void Clear();
    size_t Count() const { return values.size(); }
    // The first positive step v with v + v/10000 above the value (a value a hair above a step
    // keeps that step); the first step when none is; 0.0 for an empty table.
    double RoundUp(double value) const;

    std::vector<double> values;
    std::vector<std::string> labels;
};

// The values of a trace.
class CGraphValues {
  public:
    virtual ~CGraphValues() = default;
    virtual void Empty() = 0;
    virtual size_t Count() const = 0;
    virtual double At(size_t index) const = 0;
    // Fills the values from a "Values" element: an empty text, or the error.
    virtual std::string ReadXml(const foundation::CXmlNode& node) = 0;
};

// Values held one by one (a channel's converted samples).
class CGraphValuesList : public CGraphValues {
  public:
    void Empty() override { values.clear(); }
    size_t Count() const override { return values.size(); }
    double At(size_t index) const override { return index < values.size() ? values[index] : 0.0; }
    // "count" numbers separated by commas in the text; fewer numbers give fewer values.
    std::string ReadXml(const foundation::CXmlNode& node) override;

    std::vector<double> values;
};

// Evenly spaced values (the time axis): first + index x step.
class CGraphValuesLinear : public CGraphValues {
  public:
    void Empty() override { count = 0; }
    size_t Count() const override { return count; }
    double At(size_t index) const override { return first + static_cast<double>(index) * step; }
    // "count" (at most kMaxTraceValues), "from" and "step", each required.
    std::string ReadXml(const foundation::CXmlNode& node) override;

    size_t count = 0;
    double first = 0.0;
    double step = 0.0;
};

// One trace of the oscilloscope: the time axis or a capture channel.
class CGraphTrace {
  public:
    // Null values stand for none: an empty list.
    CGraphTrace(int32_t id, std::unique_ptr<CGraphValues> values);
    virtual ~CGraphTrace() = default;
    CGraphTrace(const CGraphTrace&) = delete;
    CGraphTrace& operator=(const CGraphTrace&) = delete;
    CGraphTrace(CGraphTrace&&) = default;
    CGraphTrace& operator=(CGraphTrace&&) = default;

    CGraphValues& Values() { return *values_; }
    const CGraphValues& Values() const { return *values_; }
    void SetValues(std::unique_ptr<CGraphValues> values);
    bool HasValues() const { return values_->Count() > 0; }

    // Fills the trace from a "Trace" element of a graphic file (id included): an empty text, or
    // the error. A "Values" type other than "list" and "linear" leaves the trace without values.
    std::string ReadXml(const foundation::CXmlNode& node);

    int32_t id = 0;
    std::string name;
    std::string unit;
    CGraphScale scale;
    double unitsPerDivision = 0.0;
    // Vertical offset of a channel, horizontal position of the time axis.
    double offset = 0.0;

  private:
    std::unique_ptr<CGraphValues> values_;
};

// A picture: its description and its traces by id (0 the time axis, 1 to 4 the channels).
class CGraphic {
  public:
    void Clear() {
        description.clear();
        traces.clear();
    }
    // The trace of an id; null when there is none.
    const CGraphTrace* Find(int id) const {
        const auto it = traces.find(id);
        return it == traces.end() ? nullptr : it->second.get();
    }

    std::string description;
    std::map<int, std::unique_ptr<CGraphTrace>> traces;
};

}  // namespace drive
