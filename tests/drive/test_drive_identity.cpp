// Identity items and connection details of the drive object, and the edit-value writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drive/Qd.h"
#include "foundation/ProgramFolders.h"
#include "platform/Registry.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/support/SimCellPort.h"

using namespace drive;

namespace {

// Pins down what the drive object works out for itself with no drive connected: the firmware
// update filter, the connection text, the codes and name bytes of identity items, and how typed
// text becomes a written value. The pure functions are checked through tables of inputs and
// results. The fixture tests set state on the drive object, call it and read the result back from
// its identity data, from a recording cell port or from the scripted prompts. Google Test builds a
// new fixture for each test, so state set on one drive object does not reach the next.
class DriveIdentityTest : public ::testing::Test {
  protected:
    drivetest::DriveTree tree;
    enginetest::PromptScope prompts;
    // Declared last, so it is destroyed first, while the prompts and the tree still exist.
    CQd qd{0};
};

// A plus entry admits a number, a minus entry shuts it out and the star admits the rest: "+*-123"
// takes 1234 but not 123. A number named with plus wins over the same number with minus ("+7-7"
// takes 7), while the star does not ("+*,-7" refuses 7). With no plus entry nothing matches, and
// spaces are skipped, so "+ 1 2" means 12.
TEST(FwUpdateFilter, WholeNumbersOnly) {
    struct Case {
        const char* filter;
        uint32_t code;
        bool match;
    } cases[] = {
        {"+*-123", 123, false}, {"+*-123", 12, true}, {"+*-123", 1234, true}, {"+12+13", 13, true},
        {"+12", 123, false},    {"+123", 12, false},  {"", 5, false},         {"+ 1 2", 12, true},
        {"-5", 5, false},       {"+*", 7, true},      {"+*,-7", 7, false},    {"+7-7", 7, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FwUpdateFilterMatches(c.filter, c.code), c.match) << c.filter << " " << c.code;
}

TEST_F(DriveIdentityTest, FwUpdateFilterFromTheRegistry) {
    const std::string key = foundation::GetProductKey() + "\\FwUpdate";
    platform::Registry& registry = platform::Registry::Instance();
    qd.State().hw = 12;
    qd.State().sw = 1234;
    qd.CheckFwUpdateFilter();
    EXPECT_FALSE(qd.Identity().fwUpdateApplies) << "no key";

    // Hardware 12 passes this filter, yet the update does not apply until the software filter
    // exists and matches too.
    ASSERT_TRUE(registry.SetString(platform::Scope::User, key, "FilterHw", "+*-123"));
    qd.CheckFwUpdateFilter();
    EXPECT_FALSE(qd.Identity().fwUpdateApplies) << "no software filter";
    ASSERT_TRUE(registry.SetString(platform::Scope::User, key, "FilterSw", "+1234"));
    qd.CheckFwUpdateFilter();
    EXPECT_TRUE(qd.Identity().fwUpdateApplies);
    qd.State().hw = 123;
    qd.CheckFwUpdateFilter();
    EXPECT_FALSE(qd.Identity().fwUpdateApplies);
    // The override wins over the filters: hardware 123 is still excluded here.
    qd.SetFwUpdateOverride(true);
    qd.CheckFwUpdateFilter();
    EXPECT_TRUE(qd.Identity().fwUpdateApplies);
    registry.DeleteKey(platform::Scope::User, key);
}

// All the fields are filled at once, so a kind that read another kind's fields would show the
// wrong address or node. Addresses are written from the high byte down: 0x0A000005 gives 10.0.0.5.
// The library kind uses the bridge fields, the bridge kind the bc fields, and TwinCAT joins the
// AMS net id with the bc node.
TEST_F(DriveIdentityTest, ConnectionTextPerKind) {
    CConnectionRecord& r = qd.ConnectionWindow().Record();
    r.channelName = "ttyUSB0";
    r.bridgeAddress = 0x0A000005;
    r.bridgeSubnet = 2;
    r.bridgeSubnetId = 1;
    r.bridgeNodeId = 3;
    r.bcAddress = 0xC0A80001;
    r.bcSubnet = 4;
    r.bcSubnetId = 0;
    r.bcNodeId = 851;
    r.amsNetId = {5, 6, 7, 8, 1, 1};
    struct Case {
        uint16_t kind;
        const char* text;
    } cases[] = {
        {connection_kind::kOffline, ""},
        {connection_kind::kSerial, "ttyUSB0"},
        {connection_kind::kFurther2, ""},
        {connection_kind::kLibrary, "10.0.0.5 - CAN1 - Node 3"},
        {connection_kind::kBridge, "192.168.0.1 - ETH0 - Node 851"},
        {connection_kind::kTwinCat, "5.6.7.8.1.1 - ETH - Node 851"},
        {connection_kind::kBox, "Mirel 192.168.0.1"},
    };
    for (const Case& c : cases) {
        r.channelType = c.kind;
        // Starts non-empty, so a kind without a text has to clear the string to pass.
        std::string text = "x";
        qd.GetConnectionText(text);
        EXPECT_EQ(text, c.text) << c.kind;
    }
}

// The size code is the digit two places before the first slash: "AB3X/12" gives 3 and "x7y/z/"
// gives 7. Without a slash, or with no digit at that place, it is 0.
TEST(DriveIdentityItems, SizeCodeAndOrderCodeOptions) {
    struct Size {
        const char* name;
        int32_t code;
    } sizes[] = {{"AB3X/12", 3}, {"/x", 0}, {"a/", 0},   {"ab/", 0},
                 {"5b/", 5},     {"", 0},   {"1234", 0}, {"x7y/z/", 7}};
    for (const Size& s : sizes) EXPECT_EQ(SizeCodeFromSystemName(s.name), s.code) << s.name;
    EXPECT_EQ(OrderCodeOptionText(true, 0x4142), "AB");
    EXPECT_EQ(OrderCodeOptionText(true, 0x3039), "09");
    EXPECT_EQ(OrderCodeOptionText(false, 0x4142), "??");
    EXPECT_EQ(OrderCodeOptionText(true, 0x4100), "??");
    EXPECT_EQ(OrderCodeOptionText(true, 0x2D41), "??");
}

// The length is the name plus one zero, at least 5 bytes and at most the item's size. "Ab" needs 3
// and is padded to 5, "Drive-1" needs 8, and for "abc" the limit of 3 beats the minimum, leaving
// two letters and the zero.
TEST(DriveIdentityItems, UserDriveNameBytes) {
    EXPECT_EQ(CQd::UserDriveNameBytes("Ab", 100), (std::vector<uint8_t>{'A', 'b', 0, 0, 0}));
    EXPECT_EQ(CQd::UserDriveNameBytes("", 100), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(CQd::UserDriveNameBytes("Drive-1", 100).size(), 8u);
    const std::vector<uint8_t> longName = CQd::UserDriveNameBytes(std::string(150, 'x'), 100);
    ASSERT_EQ(longName.size(), 100u) << "never past the item";
    EXPECT_EQ(longName[98], 'x');
    EXPECT_EQ(longName[99], 0);
    // 98 letters and a two-byte character make 100 bytes, but only 99 fit before the zero. The
    // character is dropped whole, leaving 98 + 1 = 99.
    const std::vector<uint8_t> cut = CQd::UserDriveNameBytes(std::string(98, 'a') + "\xC3\xA9", 100);
    ASSERT_EQ(cut.size(), 99u) << "a character is not split";
    EXPECT_EQ(cut[98], 0);
    EXPECT_EQ(CQd::UserDriveNameBytes("abc", 3), (std::vector<uint8_t>{'a', 'b', 0}));
}

// Type M divides the typed number by the factor and D multiplies it: 2.5 / 2 = 1.25 is written as
// 1, 10 * 3 as 30. An empty type ignores the factor. Halves round away from zero (-2.5 gives -3)
// and values out of range stop at the int32 limits. Text that is no finite number, a decimal comma
// or a factor of 0 is refused.
TEST_F(DriveIdentityTest, FactorFormEditValues) {
    windowtest::SimCellPort port;
    qd.ConnectionWindow().SetCellPort(&port);
    struct Case {
        const char* text;
        const char* type;
        int32_t factor;
        int result;
        int32_t written;
    } cases[] = {
        {"2.5", "M", 2, 0, 1},   {"-2.5", "D", 1, 0, -3},        {"2.5", "", 7, 0, 3},
        {" 10 ", "D", 3, 0, 30}, {"1e12", "D", 1, 0, INT32_MAX}, {"-1e12", "M", 1, 0, INT32_MIN},
        {"abc", "D", 1, -1, 0},  {"3,5", "D", 1, -1, 0},         {"nan", "D", 1, -1, 0},
        {"inf", "M", 1, -1, 0},  {"5", "M", 0, -1, 0},           {"5", "D", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.type << " " << c.factor);
        port.writes.clear();
        prompts.Prompts().Clear();
        CParamDw cell;
        EXPECT_EQ(qd.WriteEditValue("Gain", c.text, c.type, c.factor, &cell), c.result);
        if (c.result == 0) {
            ASSERT_EQ(port.Written("Gain").size(), 1u);
            EXPECT_EQ(static_cast<int32_t>(port.Written("Gain")[0]), c.written);
            EXPECT_EQ(static_cast<int32_t>(cell.Value()), c.written);
            EXPECT_EQ(cell.Status(), kCellValid);
            EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
        } else {
            EXPECT_TRUE(port.writes.empty()) << "nothing written";
            EXPECT_EQ(cell.Status(), kCellNotRead);
            ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
            EXPECT_EQ(prompts.Prompts().Asked()[0].args.at(1), "Gain write error - WriteEditValue");
        }
    }
}

TEST_F(DriveIdentityTest, TransfersWithoutEngineAndGroupOfAnUnknownItem) {
    // No node: the dictionary does not hold the item; the cell says so and the engine is not asked.
    CParamDw cell;
    EXPECT_EQ(qd.AddCellToGroup(0, "Anything", cell, 0x93), -303);
    EXPECT_EQ(cell.Status(), kCellNonexistent);
    EXPECT_EQ(cell.userTag, 0x93u);
    EXPECT_EQ(cell.sizeSign, 0);
    uint8_t isSigned = 9, writable = 9;
    uint32_t size = 9;
    EXPECT_EQ(qd.GetCellInfo("Anything", &isSigned, &size, &writable), -303);
    char buffer[16];
    EXPECT_LT(qd.UploadCell("Anything", buffer, sizeof buffer), 0);
    // rfind from position 0 checks the prefix only; the reason after it is left open.
    EXPECT_EQ(qd.LastErrorText().rfind("Upload error on 'Anything': ", 0), 0u) << qd.LastErrorText();

    // No channel chosen yet.
    EXPECT_EQ(qd.PauseCyclicReads(), -31);
    // The pause flag follows the request even though the engine refused the call, and the resume
    // below clears it in the same way.
    EXPECT_TRUE(qd.CyclicReadsPaused());
    EXPECT_EQ(qd.ConnectionWindow().Engine()->ErrorText(), "wrong channel");
    EXPECT_EQ(qd.ResumeCyclicReads(), -31);
    EXPECT_FALSE(qd.CyclicReadsPaused());
}

}  // namespace
