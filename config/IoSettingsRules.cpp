/*
 * Plain functions that turn the drive description and one page of choices into a list, bit words,
 * raw times and rule verdicts; they keep no state and send nothing. An I/O's position in the list
 * built here is also its bit number in the words, so filtering and bit editing must agree on that
 * order. The two rule checks see just the rows they are handed and report the first hit, leaving
 * the caller to ask the user or abort.
 */
#include "config/IoSettingsRules.h"

#include <cmath>
#include <cstdio>

#include "drive/Parametri.h"
#include "drive/WriteRule.h"

namespace config {

bool IoListOffered(const drive::Cio_List& io, int32_t version) {
    return io.lowestHardwareIndex == -1 || version < 0 || io.lowestHardwareIndex <= version;
}

bool IoElementOffered(const drive::Cio_ListElement& element, int32_t version) {
    return version < 0 || element.lowestHardwareIndex <= version;
}

// The pointers are borrowed from lists and last only as long as its entries. Leaving out one I/O
// moves the later ones down a bit.
std::vector<drive::Cio_List*> ListedDigitalIo(const std::vector<std::unique_ptr<drive::Cio_List>>& lists,
                                              int32_t version) {
    std::vector<drive::Cio_List*> listed;
    for (const auto& io : lists)
        if (io && !io->elements.empty() && io->analog == 0 && IoListOffered(*io, version))
            listed.push_back(io.get());
    return listed;
}

int IoPageCount(size_t listed) {
    // Rounds up: 8 I/Os give 15 / 8 = 1 page, 9 give 16 / 8 = 2.
    const size_t pages = (listed + kIoRowsPerPage - 1) / kIoRowsPerPage;
    return pages == 0 ? 1 : static_cast<int>(pages);
}

std::string IoElementText(const drive::Cio_ListElement& element) {
    return std::string(element.mode == 1 ? "OUT" : "IN") + " - " + element.name;
}

uint32_t ApplyIoBits(uint32_t word, size_t firstIndex, const IoRowBits& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const size_t index = firstIndex + r;
        // The index check must come before the shift, since shifting a 32-bit value by 32 or more
        // is undefined.
        if (!rows[r] || !HasIoBit(index)) continue;
        const uint32_t bit = 1u << index;
        // With firstIndex 8, a false in row 2 clears bit 10 (0x400) and leaves the other bits as
        // they were.
        word = *rows[r] ? (word | bit) : (word & ~bit);
    }
    return word;
}

namespace {

// Raw counts per millisecond.
double DebounceUnit(int32_t resolution) {
    return resolution > 0 ? 1000.0 : 10.0;
}

std::string Millis(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::string FormatDebounceTime(uint32_t raw, int32_t resolution) {
    return Millis(static_cast<double>(raw) / DebounceUnit(resolution));
}

std::optional<uint32_t> DebounceTimeRaw(const std::string& text, int32_t resolution) {
    const std::optional<double> ms = drive::ParseFieldNumber(text);
    if (!ms || *ms < 0) return std::nullopt;
    // Fractions of a count are dropped: without a resolution, 0.25 ms gives 2.5 and is stored as
    // 2.
    const double raw = std::trunc(*ms * DebounceUnit(resolution));
    // Checked before the cast, which is undefined for a double outside the range of uint32_t.
    if (!std::isfinite(raw) || raw > 4294967295.0) return std::nullopt;
    return static_cast<uint32_t>(raw);
}

std::string StepDebounceTime(const std::string& text, int32_t resolution, bool up) {
    const std::optional<double> ms = drive::ParseFieldNumber(text);
    if (!ms) return text;
    // A resolution of 100 steps by 0.1 ms; the fallback of 0.2 ms is two raw counts.
    const double step = resolution >= 1 ? resolution / 1000.0 : 0.2;
    double next = up ? *ms + step : *ms - step;
    if (next < 0) next = 0;
    return Millis(next);
}

std::optional<IoDependency> FindDependency(const std::array<IoRowChoice, kIoRowsPerPage>& rows, size_t r) {
    if (r >= rows.size() || rows[r].io == nullptr || rows[r].element == nullptr) return std::nullopt;
    const drive::Cio_ListElement& chosen = *rows[r].element;
    if (chosen.correlatedAddress == -1) return std::nullopt;
    // Only the I/Os of this page are looked at.
    for (size_t other = 0; other < rows.size(); ++other) {
        const drive::Cio_List* io = rows[other].io;
        if (io == nullptr || io->address != chosen.correlatedAddress) continue;
        for (const auto& element : io->elements) {
            if (element->name != chosen.correlatedName) continue;
            IoDependency dependency;
            dependency.row = other;
            dependency.expectedText = IoElementText(*element);
            // Compares whole texts, direction included, so the list's entries must be worded as
            // IoElementText words them.
            if (rows[other].shownText == dependency.expectedText) return std::nullopt;
            dependency.message = "'" + chosen.name + "' on '" + rows[r].io->hardwareName +
                                 "' implies that there must be '" + chosen.correlatedName + "' on '" +
                                 io->hardwareName + "'.";
            return dependency;
        }
        // The implied I/O is on this page but has no function of that name, so there is nothing to
        // demand.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<size_t> FindExclusiveClash(const std::array<IoRowChoice, kIoRowsPerPage>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const drive::Cio_ListElement* element = rows[r].element;
        // Only row r's own flag counts: if rows 1 and 4 share a code and just row 4's element is
        // exclusive, the result is 4.
        if (element == nullptr || element->exclusive == 0) continue;
        for (size_t other = 0; other < rows.size(); ++other)
            if (other != r && rows[other].element != nullptr &&
                rows[other].element->functionCode == element->functionCode)
                return r;
    }
    return std::nullopt;
}

}  // namespace config
