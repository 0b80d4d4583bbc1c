#pragma once
// What the I/O settings tab decides without windows: which digital I/Os it lists, the pages of
// eight, the bits of the level, debounce and termination words, the debounce time's text, and the
// two rules between I/O functions (one implies another, some may be on one I/O only).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace drive {
class Cio_List;
class Cio_ListElement;
}  // namespace drive

namespace config {

constexpr size_t kIoRowsPerPage = 8;
// The level, debounce and termination words have a bit for each of the first 32 listed I/Os only.
constexpr size_t kIoBitCount = 32;
inline bool HasIoBit(size_t listIndex) {
    return listIndex < kIoBitCount;
}

// A version of the node below 0: not known (everything is offered).
bool IoListOffered(const drive::Cio_List& io, int32_t version);
bool IoElementOffered(const drive::Cio_ListElement& element, int32_t version);
// The digital I/Os with functions the node offers, in the description's order.
std::vector<drive::Cio_List*> ListedDigitalIo(const std::vector<std::unique_ptr<drive::Cio_List>>& lists,
                                              int32_t version);
// Pages of eight, at least one.
int IoPageCount(size_t listed);
// "IN - name" / "OUT - name".
std::string IoElementText(const drive::Cio_ListElement& element);

// The word after one page's rows: each row that shows its control (a value) sets or clears the
// bit of its I/O; rows past the 32nd I/O and rows without a value touch nothing.
using IoRowBits = std::array<std::optional<bool>, kIoRowsPerPage>;
uint32_t ApplyIoBits(uint32_t word, size_t firstIndex, const IoRowBits& rows);

// The debounce time: the drive's value in microseconds when the description gives a resolution
// ("DebounceTime" above 0), else in tenths of a millisecond; shown in milliseconds ("%.3f").
std::string FormatDebounceTime(uint32_t raw, int32_t resolution);
// The drive's value of a typed time; none for a text that is no number, a negative number or one
// too large for the drive's word.
std::optional<uint32_t> DebounceTimeRaw(const std::string& text, int32_t resolution);
// One step of the debounce spin: the resolution (0.2 ms without one), never below 0; the text as it
// is when it is no number.
std::string StepDebounceTime(const std::string& text, int32_t resolution, bool up);

// One row of the shown page as the rules see it: its I/O and the element its list shows.
struct IoRowChoice {
    const drive::Cio_List* io = nullptr;
    const drive::Cio_ListElement* element = nullptr;  // null: nothing chosen
    std::string shownText;                            // the list's text
};

// The dependency rule of row r: the text of the I/O it implies on this page ("%s - %s"), and the
// row showing that I/O; none when the rule does not apply or is met.
struct IoDependency {
    size_t row = 0;
    std::string expectedText;
    std::string message;  // "'%s' on '%s' implies that there must be '%s' on '%s'."
};
std::optional<IoDependency> FindDependency(const std::array<IoRowChoice, kIoRowsPerPage>& rows, size_t r);

// The first row whose exclusive function another row of the page also has.
std::optional<size_t> FindExclusiveClash(const std::array<IoRowChoice, kIoRowsPerPage>& rows);

}  // namespace config
