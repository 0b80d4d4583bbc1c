// The sampling times the oscilloscope offers: a description's list in either form, the list
// generated from the drive's capture scan time (read from the simulated drive over its serial
// wire), and the texts of the entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/Qd.h"
#include "drive/SamplingList.h"
#include "engine/Main.h"
#include "foundation/XmlDocument.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace drive;

namespace {

// The micro sign as its two UTF-8 bytes.
constexpr const char* kMicro = "\xC2\xB5";

// Builds the expected prescalers separately from the code under test. For 10000 the last round
// offers 10000, 20000 and 50000, and the inner check keeps only the first. The limit must stay
// below 1000000000, or the products would overflow int32_t.
std::vector<int32_t> OneTwoFive(int32_t last) {
    std::vector<int32_t> out;
    for (int32_t decade = 1; decade <= last; decade *= 10)
        for (int32_t step : {1, 2, 5})
            if (decade * step <= last) out.push_back(decade * step);
    return out;
}

CSamplingList Load(const std::string& xml, int code, uint32_t scanTime) {
    foundation::CXmlDocument document;
    EXPECT_EQ(document.LoadXmlText(xml), 0) << xml;
    CSamplingList list;
    list.LoadDescription(&document.Root(), [code, scanTime](uint32_t* value) {
        *value = scanTime;
        // The value is written even when the code reports a failure, so a list that used it
        // without looking at the code would show the wrong scan time.
        return code;
    });
    return list;
}

TEST(SamplingList, ADescriptionsTimesAreListedInEitherForm) {
    const CSamplingList current = Load(
        "<Data><Oscilloscope><SamplingTimes><Time title=\"50 us\" value=\"1\"/><Time value=\"4\"/>"
        "<Time title=\"1 ms\" value=\"20\"/><Other title=\"x\"/></SamplingTimes></Oscilloscope></Data>",
        0, 99);
    // A time without a title gets the fixed text for 30 µs, whatever its value: 4 here and 8 in
    // the older form read the same. It has no blank before the unit, unlike generated texts.
    // <Other> is passed over.
    EXPECT_EQ(current.texts, (std::vector<std::string>{"50 us", std::string("30") + kMicro + "s", "1 ms"}));
    EXPECT_EQ(current.values, (std::vector<int32_t>{1, 4, 20}));
    EXPECT_EQ(current.TextOf(4), std::string("30") + kMicro + "s");
    EXPECT_EQ(current.TextOf(3), "");
    EXPECT_EQ(current.loggerScanTime, 50u) << "a listed drive is not asked";

    const CSamplingList older = Load(
        "<Data><OSCILLOSCOPE><SAMPLING_TIME Title=\"100 us\" Value=\"2\"/><SAMPLING_TIME Value=\"8\"/>"
        "</OSCILLOSCOPE></Data>",
        0, 99);
    EXPECT_EQ(older.texts, (std::vector<std::string>{"100 us", std::string("30") + kMicro + "s"}));
    EXPECT_EQ(older.values, (std::vector<int32_t>{2, 8}));

    // The current form wins, even without times of its own.
    const CSamplingList both = Load(
        "<Data><Oscilloscope/><OSCILLOSCOPE><SAMPLING_TIME Title=\"x\" Value=\"2\"/></OSCILLOSCOPE></Data>",
        0, 40);
    // The empty current element hides the older list, so the times are generated: the scan time is
    // the 40 that was read, and the first prescaler is 1 and not the older form's 2.
    EXPECT_EQ(both.loggerScanTime, 40u);
    EXPECT_EQ(both.values.front(), 1);
}

TEST(SamplingList, WithoutTimesTheScanTimeGivesOneTwoFivePrescalersUpToHalfASecond) {
    struct Case {
        const char* what;
        int code;
        uint32_t scan;
        // A failed read and a scan time of 0 both fall back to 30; the 77 delivered with the
        // failure is dropped.
        uint32_t used;
        // The greatest prescaler whose product with the scan time stays within 500,000 µs. With 30
        // that is 10000, since 20000 would give 600,000; with 50 the product of exactly 500,000 is
        // still allowed. At 600,000 even the 1 is too long, but it stays so that the list has an
        // entry.
        int32_t last;
    } cases[] = {
        {"30 µs", 0, 30, 30, 10000},           {"a failed read", -303, 77, 30, 10000},
        {"a scan time of 0", 0, 0, 30, 10000}, {"50 µs", 0, 50, 50, 10000},
        {"100 µs", 0, 100, 100, 5000},         {"500,000 µs", 0, 500000, 500000, 1},
        {"600,000 µs", 0, 600000, 600000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CSamplingList list =
            Load("<Data><Oscilloscope><Channels/></Oscilloscope></Data>", c.code, c.scan);
        EXPECT_EQ(list.loggerScanTime, c.used);
        EXPECT_EQ(list.values, OneTwoFive(c.last));
        EXPECT_EQ(list.texts.size(), list.values.size());
    }
    const CSamplingList list = Load("<Data/>", 0, 30);
    EXPECT_EQ(list.texts.front(), std::string("30 ") + kMicro + "s");
    // Entry 8 is the prescaler 500, and 500 times 30 µs is 15,000 µs.
    EXPECT_EQ(list.texts[8], "15 ms");
    EXPECT_EQ(list.texts.back(), "300 ms");
    EXPECT_EQ(list.TextOf(10000), "300 ms");
}

TEST(SamplingList, EntryTextsChangeUnitAtAMillisecondAndASecond) {
    struct Case {
        uint32_t scan;
        // The product decides the unit: 3 times 333333 is 999,999 µs and still shown in
        // milliseconds, 1000 times 1000 is a full second. Numbers keep six significant digits, so
        // 1.234567 s becomes 1.23457 s.
        int32_t prescaler;
        const char* text;
    } cases[] = {
        {1, 999, "999 \xC2\xB5s"}, {1, 1000, "1 ms"},         {30, 50, "1.5 ms"},
        {1000, 999, "999 ms"},     {1000, 1000, "1 s"},       {1000, 1500, "1.5 s"},
        {62, 3, "186 \xC2\xB5s"},  {3, 333333, "999.999 ms"}, {1, 1234567, "1.23457 s"},
    };
    for (const Case& c : cases) {
        CSamplingList list;
        // Must be set before a time is added, because the text is worked out from it at that
        // moment.
        list.loggerScanTime = c.scan;
        EXPECT_EQ(list.AddSamplingTime(c.prescaler), c.text) << c.scan << " x " << c.prescaler;
        EXPECT_EQ(list.values, std::vector<int32_t>{c.prescaler});
        EXPECT_EQ(list.TextOf(c.prescaler), c.text);
    }
    // No description leaves the list as it is.
    CSamplingList kept;
    kept.AddSamplingTime(3);
    // The missing root is noticed before the reader is needed, so an empty reader does no harm
    // here.
    kept.LoadDescription(nullptr, nullptr);
    EXPECT_EQ(kept.values, std::vector<int32_t>{3});
}

// The scan time comes from the drive: 50 µs from the simulated drive, 30 µs when its read fails.
TEST(SamplingListOverTheWire, TheScanTimeIsReadFromTheDrive) {
    drivetest::PtyConnection connection("samplinglist", 300);
    ASSERT_TRUE(connection.connected);
    CQd& qd = connection.qd;
    foundation::CXmlDocument document;
    ASSERT_EQ(document.LoadXmlText("<Data><Oscilloscope/></Data>"), 0);

    CSamplingList list;
    list.LoadDescription(&document.Root(), qd);
    EXPECT_EQ(list.loggerScanTime, 50u);
    EXPECT_EQ(list.values, OneTwoFive(10000));
    EXPECT_EQ(list.texts.front(), std::string("50 ") + kMicro + "s");

    drivesim::Fault refused;
    refused.kind = drivesim::Fault::ExceptionCode;
    refused.param = 2;
    // One refusal only, which meets the read made by the next LoadDescription.
    refused.count = 1;
    connection.drive.sim.InjectFault(refused);
    // The same list is filled a second time: its earlier entries must be replaced, or the
    // prescalers would appear twice.
    list.LoadDescription(&document.Root(), qd);
    EXPECT_NE(qd.ResultCode(), 0) << "the read was refused";
    EXPECT_EQ(list.loggerScanTime, 30u);
    EXPECT_EQ(list.values, OneTwoFive(10000));
    // Both scan times give the same prescalers, so only the texts show which was used: 10000 times
    // 30 µs is 300 ms, where 50 µs would give 500 ms.
    EXPECT_EQ(list.texts.back(), "300 ms");
}

}  // namespace
