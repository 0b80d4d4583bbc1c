// Motor identities: the drive's 16 bytes and the text the motor files keep, both ways; fresh
// identities are random version-4 ones in lower case.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "drive/Guid.h"

namespace {

// The third group must open with 4, the version digit, and the fourth with 8, 9, a or b, the
// variant bits 10. regex_match has to cover the whole string, so extra characters fail too.
const std::regex kLowerV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

}  // namespace

TEST(Guid, TextAndBytesBothWaysAndFreshOnes) {
    // The first three groups are stored low byte first: 00112233 becomes 33 22 11 00, and 4455
    // becomes 55 44. The last eight bytes keep the order of the text.
    const drive::GuidBytes bytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const std::string text = "00112233-4455-6677-8899-aabbccddeeff";
    drive::GuidBytes parsed{};
    ASSERT_TRUE(drive::ParseGuid(text, parsed));
    EXPECT_EQ(parsed, bytes);
    EXPECT_EQ(drive::FormatGuid(bytes), text);
    ASSERT_TRUE(drive::ParseGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}", parsed));
    EXPECT_EQ(parsed, bytes);
    // The fourth entry still has 36 characters and only its first dash is misplaced, so checking
    // the length alone would accept it.
    for (const char* bad :
         {"", "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeffa",
          "0011223-34455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-aabbccddeefg",
          "{00112233-4455-6677-8899-aabbccddeeff", "00112233_4455_6677_8899_aabbccddeeff"})
        EXPECT_FALSE(drive::ParseGuid(bad, parsed)) << bad;
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string fresh = drive::NewGuidText();
        ASSERT_EQ(fresh.size(), 36u);
        EXPECT_EQ(fresh[14], '4') << fresh;
        EXPECT_NE(std::string("89ab").find(fresh[19]), std::string::npos) << fresh;
        EXPECT_TRUE(std::regex_match(fresh, kLowerV4)) << fresh;
        seen.insert(fresh);
    }
    // The set drops duplicates, so a size of 64 means no identity was repeated.
    EXPECT_EQ(seen.size(), 64u);
}
