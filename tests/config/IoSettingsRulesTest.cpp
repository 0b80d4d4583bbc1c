// The I/O settings tab's rules without windows: which I/Os it lists, the pages, the bits of the
// level, debounce and termination words (the first 32 I/Os only), the debounce time's text, and the
// dependency and exclusivity rules of a page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/IoSettingsRules.h"
#include "drive/Parametri.h"

using namespace config;

namespace {

// The caller owns the element and moves it into an I/O's list. A minimum of 0 keeps it on offer
// for the hardware versions tried here, so a test must pass a higher one to see it held back.
std::unique_ptr<drive::Cio_ListElement> Element(uint32_t code, const std::string& name, int32_t hwMin = 0) {
    auto element = std::make_unique<drive::Cio_ListElement>();
    element->functionCode = code;
    element->name = name;
    element->lowestHardwareIndex = hwMin;
    return element;
}

// Builds an I/O with functions coded 0, 1 and so on, named F0, F1. Passing 0 for elements gives an
// I/O without functions, either to see it dropped or to let a test add its own. The name carries
// its colon, which the dependency message later quotes as it is.
std::unique_ptr<drive::Cio_List> Io(int32_t address, bool digital = true, int32_t hwMin = -1,
                                    int elements = 1) {
    auto io = std::make_unique<drive::Cio_List>();
    io->address = address;
    io->analog = digital ? 0 : 1;
    io->lowestHardwareIndex = hwMin;
    io->hardwareName = "IN " + std::to_string(address) + ":";
    for (int i = 0; i < elements; ++i)
        io->elements.push_back(Element(static_cast<uint32_t>(i), "F" + std::to_string(i)));
    return io;
}

}  // namespace

TEST(IoSettingsRules, TheListedIosAndTheirPages) {
    std::vector<std::unique_ptr<drive::Cio_List>> lists;
    lists.push_back(Io(0));
    lists.push_back(Io(1, false));        // analog
    lists.push_back(Io(2, true, -1, 0));  // no functions
    lists.push_back(Io(3, true, 5));      // a later hardware
    lists.push_back(Io(4, true, 3));
    struct Case {
        int32_t version;
        std::vector<int32_t> addresses;
    };
    // The minimum is inclusive: version 3 takes address 4, which asks for 3, and drops address 3,
    // which asks for 5. Version -1 lifts the hardware limit, yet addresses 1 and 2 stay out
    // because one is analog and the other has no functions. The vectors are compared whole, so the
    // order counts too.
    for (const Case& c : {Case{3, {0, 4}}, Case{5, {0, 3, 4}}, Case{-1, {0, 3, 4}}, Case{2, {0}}}) {
        std::vector<int32_t> listed;
        for (const drive::Cio_List* io : ListedDigitalIo(lists, c.version)) listed.push_back(io->address);
        EXPECT_EQ(listed, c.addresses) << "version " << c.version;
    }
    // An element of a later hardware is not offered.
    EXPECT_FALSE(IoElementOffered(*Element(1, "x", 4), 3));
    EXPECT_TRUE(IoElementOffered(*Element(1, "x", 3), 3));
    EXPECT_TRUE(IoElementOffered(*Element(1, "x", 4), -1));
    // Pages of eight.
    for (const auto& [count, pages] :
         std::vector<std::pair<size_t, int>>{{0, 1}, {1, 1}, {8, 1}, {9, 2}, {40, 5}})
        EXPECT_EQ(IoPageCount(count), pages) << count;
}

TEST(IoSettingsRules, RowsSetOnlyTheirOwnBitsOfTheFirst32) {
    struct Case {
        const char* what;
        uint32_t word;
        size_t first;
        IoRowBits rows;
        uint32_t expected;
    };
    // Row i owns bit first + i. On page 1 the word 01111 gets bit 0 set, bits 1 and 3 cleared, bit
    // 2 kept and bit 4 set, which makes 10101, or 0x15. On page 2, rows 0 and 2 are bits 8 and 10,
    // hence 0x500. Rows left out of the braces have no value.
    const Case cases[] = {
        {"page 1", 0x0F, 0, {true, false, std::nullopt, false, true}, 0x15},
        {"page 2", 0, 8, {true, std::nullopt, true}, 0x500},
        {"page 4: bits 24 to 31", 0, 24, {true, true, true, true, true, true, true, true}, 0xFF000000},
        {"page 5: I/Os 33 to 40 have no bit",
         0x12345678,
         32,
         {true, false, true, false, true, false, true, false},
         0x12345678},
        {"rows without a value keep the drive's bits", 0xFFFFFFFF, 0, {}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyIoBits(c.word, c.first, c.rows), c.expected) << c.what;
    // Bit 31 is the last of the word; shifting a 32-bit value by 32 is undefined in C++, so
    // callers need this answer first.
    EXPECT_TRUE(HasIoBit(31));
    EXPECT_FALSE(HasIoBit(32));
}

TEST(IoSettingsRules, TheDebounceTime) {
    // With a resolution the drive counts microseconds, without one tenths of a millisecond.
    EXPECT_EQ(FormatDebounceTime(2500, 2), "2.500");
    EXPECT_EQ(FormatDebounceTime(25, 0), "2.500");
    EXPECT_EQ(DebounceTimeRaw("2.5", 2), 2500u);
    // 2.55 ms is 25.5 tenths and comes back as 25: the rest is dropped, not rounded up.
    EXPECT_EQ(DebounceTimeRaw("2.55", 0), 25u);
    // A refusal is an empty optional, which keeps it apart from a valid time of 0.
    for (const char* refused : {"abc", "", "read error", "-1", "1e20"})
        EXPECT_FALSE(DebounceTimeRaw(refused, 2)) << refused;
    // The spin: one resolution (0.2 ms without one), never below 0, a text that is no number kept.
    EXPECT_EQ(StepDebounceTime("1.000", 2, true), "1.002");
    EXPECT_EQ(StepDebounceTime("1.000", 0, false), "0.800");
    EXPECT_EQ(StepDebounceTime("0.000", 2, false), "0.000");
    // 0.100 less the 0.2 step would be -0.100, so the result stops at 0.
    EXPECT_EQ(StepDebounceTime("0.100", 0, false), "0.000");
    EXPECT_EQ(StepDebounceTime("read error", 2, true), "read error");
}

TEST(IoSettingsRules, DependencyAndExclusivityOnOnePage) {
    std::vector<std::unique_ptr<drive::Cio_List>> lists;
    lists.push_back(Io(0, true, -1, 0));
    lists.push_back(Io(8, true, -1, 0));
    lists[0]->hardwareName = "IN 0:";
    lists[1]->hardwareName = "OUT 0:";
    auto home = Element(4, "Home switch");
    // The address and the name together point at the implied function: address 8 is the second
    // I/O, and the name must match one of its elements.
    home->correlatedAddress = 8;
    home->correlatedName = "Home found";
    auto enable = Element(6, "Enable");
    enable->exclusive = 1;
    lists[0]->elements.push_back(std::move(home));
    lists[0]->elements.push_back(std::move(enable));
    auto found = Element(7, "Home found");
    found->mode = 1;
    lists[1]->elements.push_back(Element(0, "Disabled"));
    lists[1]->elements.push_back(std::move(found));

    std::array<IoRowChoice, kIoRowsPerPage> rows{};
    // Rows only borrow the I/O and the element, so the lists must outlive them.
    rows[0] = {lists[0].get(), lists[0]->elements[0].get(), "IN - Home switch"};
    rows[1] = {lists[1].get(), lists[1]->elements[0].get(), "OUT - Disabled"};
    // Row 0 implies something about address 8, which row 1 shows with another function. The answer
    // names that row and the text it should show, with the OUT prefix kept.
    const std::optional<IoDependency> dependency = FindDependency(rows, 0);
    ASSERT_TRUE(dependency);
    EXPECT_EQ(dependency->row, 1u);
    EXPECT_EQ(dependency->expectedText, "OUT - Home found");
    EXPECT_EQ(dependency->message,
              "'Home switch' on 'IN 0:' implies that there must be 'Home found' on 'OUT 0:'.");
    // Only the text changes while the element still points at Disabled, so the text alone settles
    // the dependency.
    rows[1].shownText = "OUT - Home found";
    EXPECT_FALSE(FindDependency(rows, 0));
    // The implied I/O on another page is not looked at.
    rows[1] = {};
    EXPECT_FALSE(FindDependency(rows, 0));

    EXPECT_FALSE(FindExclusiveClash(rows));
    // Here the element decides: row 0 still shows the text of Home switch but now holds the
    // exclusive Enable.
    rows[0].element = lists[0]->elements[1].get();
    rows[3] = {lists[0].get(), lists[0]->elements[1].get(), "IN - Enable"};
    // Rows 0 and 3 hold the same exclusive function, and the lower row is reported.
    EXPECT_EQ(FindExclusiveClash(rows), std::optional<size_t>(0));
}
