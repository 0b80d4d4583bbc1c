/*
 * Rebuilds an oscilloscope trace from its XML element. CGraphTrace::ReadXml takes the attributes,
 * then the "Scale" child, then creates the value holder named by the "type" of "Values" and lets
 * it read that child itself. Errors travel upward as text, and an empty text means success. A
 * failed read can leave the trace partly filled, so the caller has to drop it. A count from the
 * file is held against the text's length or a fixed limit, so that it cannot by itself claim a
 * large block of memory.
 */
#include "drive/GraphTrace.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "drive/NumberText.h"
#include "foundation/XmlNode.h"

namespace drive {

namespace {

constexpr const char* kCorrupted = "graphic file corrupted";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

// Gives end when no comma is left, so the last field of a text needs no closing comma.
const char* NextComma(const char* p, const char* end) {
    const void* comma = std::memchr(p, ',', static_cast<size_t>(end - p));
    return comma ? static_cast<const char*>(comma) : end;
}

// The "count" of an element, which must be there and must not be negative; an empty text or the
// error.
std::string ReadCount(const foundation::CXmlNode& node, const char* element, size_t* count) {
    const std::string where = std::string("corrupted file: node <") + element + ">: ";
    if (!node.FindAttribute("count")) return where + "missing 'count' attribute";
    // The sign is checked before the cast: -1 as size_t would become the largest count there is.
    const int32_t n = node.GetAttributeInt("count", -1);
    if (n < 0) return where + "'count' attribute not valid";
    *count = static_cast<size_t>(n);
    return {};
}

std::string OutOfMemory(const char* element) {
    return std::string("corrupted file: node <") + element + ">: not enough memory for its 'count'";
}

}  // namespace

std::string CGraphScale::ReadXml(const foundation::CXmlNode& node) {
    Clear();
    size_t count = 0;
    if (std::string error = ReadCount(node, "Scale", &count); !error.empty()) return error;
    const std::string& text = node.Value();
    const char* p = text.data();
    const char* const end = p + text.size();
    try {
        // The count is only a promise: the text holds at most one pair per four bytes.
        const size_t room = std::min(count, text.size() / 4 + 1);
        // With a count of 1000000 and the 7 bytes "1,a,2,b" this reserves 7 / 4 + 1 = 2 pairs.
        values.reserve(room);
        labels.reserve(room);
        while (values.size() < count) {
            p = SkipBlanks(p, end);
            if (p == end) break;
            const char* comma = NextComma(p, end);
            // A value without its label is no pair.
            if (comma == end) break;
            const double value = DriveParseNumber(std::string_view(p, static_cast<size_t>(comma - p)));
            // Blanks before a label are dropped, those after it stay part of it: "1, a ,2,b" gives
            // the labels "a " and "b".
            p = SkipBlanks(comma + 1, end);
            comma = NextComma(p, end);
            labels.emplace_back(p, comma);
            values.push_back(value);
            p = comma == end ? end : comma + 1;
        }
    } catch (const std::bad_alloc&) {
        // Both lists are emptied together, since a failure between the two insertions would leave
        // a label without its value.
        Clear();
        return OutOfMemory("Scale");
    }
    return {};
}

void CGraphScale::Clear() {
    values.clear();
    labels.clear();
}

double CGraphScale::RoundUp(double value) const {
    if (values.empty()) return 0.0;
    // The table is searched in its stored order, so the result is the nearest step above only when
    // the steps ascend. With 1, 2, 5: 2.0001 gives 2 (2.0002 is above it), 2.001 gives 5, and 6
    // finds none and gives 1.
    for (const double v : values)
        if (v > 0.0 && v + v / 10000.0 > value) return v;
    return values.front();
}

std::string CGraphValuesList::ReadXml(const foundation::CXmlNode& node) {
    values.clear();
    size_t count = 0;
    if (std::string error = ReadCount(node, "Values", &count); !error.empty()) return error;
    const std::string& text = node.Value();
    const char* p = text.data();
    const char* const end = p + text.size();
    try {
        // A number and its comma take two bytes at least.
        values.reserve(std::min(count, text.size() / 2 + 1));
        // Ends at the count or at the end of the text, whichever comes first: "1,2,3" with a count
        // of 5 gives three values.
        while (values.size() < count) {
            p = SkipBlanks(p, end);
            if (p == end) break;
            const char* comma = NextComma(p, end);
            values.push_back(DriveParseNumber(std::string_view(p, static_cast<size_t>(comma - p))));
            p = comma == end ? end : comma + 1;
        }
    } catch (const std::bad_alloc&) {
        // Swapping with a new vector gives the memory back, which clear() would keep reserved.
        std::vector<double>().swap(values);
        return OutOfMemory("Values");
    }
    return {};
}

std::string CGraphValuesLinear::ReadXml(const foundation::CXmlNode& node) {
    Empty();
    first = step = 0.0;
    size_t n = 0;
    if (std::string error = ReadCount(node, "Values", &n); !error.empty()) return error;
    // No text bounds the count here, so the limit must.
    if (n > kMaxTraceValues) return "corrupted file: node <Values>: 'count' attribute not valid";
    for (const char* name : {"from", "step"})
        if (!node.FindAttribute(name))
            return std::string("corrupted file: node <Values>: missing '") + name + "' attribute";
    // Set only after the checks passed: a refused element leaves a count of 0.
    count = n;
    first = node.GetAttributeDouble("from", 0.0);
    step = node.GetAttributeDouble("step", 0.0);
    return {};
}

CGraphTrace::CGraphTrace(int32_t id, std::unique_ptr<CGraphValues> values) : id(id) {
    SetValues(std::move(values));
}

void CGraphTrace::SetValues(std::unique_ptr<CGraphValues> values) {
    // Values() and HasValues() dereference the pointer unchecked, so null is replaced here.
    values_ = values ? std::move(values) : std::make_unique<CGraphValuesList>();
}

std::string CGraphTrace::ReadXml(const foundation::CXmlNode& node) {
    // Old values and steps go first, so that a trace read twice keeps nothing of them when the
    // element is refused.
    SetValues(nullptr);
    scale.Clear();
    id = node.GetAttributeInt("id", -1);
    if (id < 0) return std::string(kCorrupted) + ": <Trace> node: missing id attribute";
    name = node.GetAttribute("title");
    unit = node.GetAttribute("unit");
    unitsPerDivision = node.GetAttributeDouble("scale", 0.0);
    offset = node.GetAttributeDouble("offset", 0.0);
    const std::string where = std::string(kCorrupted) + ": Trace id " + std::to_string(id) + ": ";

    const foundation::CXmlNode* steps = node.FindNode("Scale");
    if (!steps) return where + "missing <Scale> node";
    if (std::string error = scale.ReadXml(*steps); !error.empty()) return error;
    // Without steps there is nothing to round to: the stored value stays.
    if (scale.Count() > 0) unitsPerDivision = scale.RoundUp(unitsPerDivision);

    const foundation::CXmlNode* values = node.FindNode("Values");
    if (!values) return where + "missing <Values> node";
    // A missing "type" means a list, which is how the writers mark one.
    const std::string type = values->GetAttribute("type", "list");
    if (type == "list") {
        SetValues(std::make_unique<CGraphValuesList>());
    } else if (type == "linear") {
        SetValues(std::make_unique<CGraphValuesLinear>());
    } else {
        // Still a success: the empty list set at the start stays.
        return {};
    }
    return values_->ReadXml(*values);
}

}  // namespace drive
