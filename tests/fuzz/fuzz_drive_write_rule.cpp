// Feeds arbitrary fields to the write rule and arbitrary results to the read status, and checks
// what every window relies on: a refused write writes nothing, a field is written or skipped at
// most once and never both, a written number parsed and lies within its limits, a skipped choice
// takes its dependants with it, and a read status is one of the four.
//
// Input: fields one after the other, each a kind byte, a flags byte, a selection byte, a check
// byte, a depends-on byte, two limit bytes, then the field's text up to the byte 0x1E; after the
// byte 0x1F, four-byte read results.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "drive/WriteRule.h"

using namespace drive;

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

std::vector<WriteField> Fields(const uint8_t* data, size_t size) {
    std::vector<WriteField> fields;
    size_t at = 0;
    while (at + 7 <= size && fields.size() < 64) {
        WriteField f;
        f.kind = static_cast<WriteFieldKind>(data[at] % 3);
        const uint8_t flags = data[at + 1];
        f.selection = static_cast<int>(data[at + 2]) - 2;
        f.check = data[at + 3] % 4;
        f.dependsOn = static_cast<int>(data[at + 4] % 70) - 2;
        if (flags & 1) f.minimum = static_cast<int8_t>(data[at + 5]) * 10.0;
        if (flags & 2) f.maximum = static_cast<int8_t>(data[at + 6]) * 10.0;
        at += 7;
        while (at < size && data[at] != 0x1E) f.text += static_cast<char>(data[at++]);
        if (at < size) ++at;
        f.label = "field " + std::to_string(fields.size());
        fields.push_back(std::move(f));
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0x1F, size));
    const size_t fieldBytes = split != nullptr ? static_cast<size_t>(split - data) : size;
    const std::vector<WriteField> fields = Fields(data, fieldBytes);

    const WritePlan plan = CheckWrite(fields);
    Check(plan.values.size() == fields.size());
    if (plan.refused) {
        Check(plan.write.empty());
        Check(plan.refusedField >= 0 && static_cast<size_t>(plan.refusedField) < fields.size());
        Check(!plan.message.empty());
    } else {
        std::vector<int> seen(fields.size(), 0);
        for (size_t i : plan.write) {
            Check(i < fields.size());
            ++seen[i];
        }
        for (size_t i : plan.skipped) {
            Check(i < fields.size());
            ++seen[i];
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            Check(seen[i] <= 1);
            // A field with no value of its own is never written.
            if (IsStatusEntry(fields[i].text) && fields[i].kind == WriteFieldKind::Number)
                Check(std::find(plan.write.begin(), plan.write.end(), i) == plan.write.end());
        }
        for (size_t i : plan.write) {
            const WriteField& f = fields[i];
            const int on = f.dependsOn;
            if (on >= 0 && static_cast<size_t>(on) < fields.size())
                Check(std::find(plan.skipped.begin(), plan.skipped.end(), static_cast<size_t>(on)) ==
                      plan.skipped.end());
            if (f.kind != WriteFieldKind::Number) continue;
            const std::optional<double> value = ParseFieldNumber(f.text);
            Check(value.has_value() && std::isfinite(*value) && *value == plan.values[i]);
            Check(!f.minimum || *value >= *f.minimum);
            Check(!f.maximum || *value <= *f.maximum);
        }
        (void)plan.SkippedNote(fields);
    }

    if (split != nullptr) {
        const uint8_t* results = split + 1;
        const size_t count = (size - fieldBytes - 1) / 4;
        for (size_t i = 0; i < count; ++i) {
            int32_t result = 0;
            std::memcpy(&result, results + 4 * i, 4);
            const uint8_t status = ReadStatus(result);
            Check(status == kCellValid || status == kCellNonexistent || status == kCellReadError);
            Check((status == kCellValid) == (result == 0));
        }
    }
    return 0;
}
