// The "Bus" tab without a window: page per bus type code, each fixed page's description, the
// DIP-switch word, the generic page's value texts, templates and layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "config/BusDescription.h"
#include "config/BusGenericItems.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace config;

namespace {

// Parses the text into a document of its own. A bad text is reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value; the test then goes on with the document as it
// is. Callers keep the returned pointer in a variable for as long as they use nodes found in it.
std::unique_ptr<foundation::CXmlDocument> Doc(const std::string& xml) {
    auto doc = std::make_unique<foundation::CXmlDocument>();
    EXPECT_EQ(doc->LoadXml(xml), 0) << xml;
    return doc;
}

// Looks for BUS directly from the root. For "<Data/>" there is none, and the parsers must turn
// that into kBusDescriptionMissing.
const foundation::CXmlNode* Bus(foundation::CXmlDocument& doc) {
    return doc.Root().FindNode("BUS");
}

// The sample covers several rules at once: a hexadecimal value in the list, a second counter
// without a title, a fifth counter beyond the limit, and a check box named "Other" before the one
// that counts, so the right one has to be found by name and not by position.
const char* kCanopenBus = R"(<Data><BUS Type="CAN" format="0">
  <LIST Name="AddressBaudRate" Address="CanBaud">
    <ELEMENT Title="125" Value="4"/><ELEMENT Title="250" Value="0x5"/><ELEMENT Title="1000" Value="8"/>
  </LIST>
  <LIST Name="DipSwitchBaudRate"><ELEMENT Title="125" Value="0"/><ELEMENT Title="1000" Value="3"/></LIST>
  <LIST Name=""><ELEMENT Title="skipped" Value="1"/></LIST>
  <EDIT name="Address" address="CanAddress" minValue="1" maxValue="127"/>
  <EDIT name="Counter1" title="Rx" address="C1"/><EDIT name="Counter2" address="C2"/>
  <EDIT name="Counter3" title="c3" address="C3"/><EDIT name="Counter4" title="c4" address="C4"/>
  <EDIT name="Counter5" title="c5" address="C5"/>
  <CHECK name="Other" address="X"/><CHECK name="ProgrammedValue" address="CanUseProg"/>
</BUS></Data>)";

}  // namespace

// Codes 1 and 2 share the CANopen page, 3, 6 and 7 take the generic one, and 0 and 8 to 10 have no
// page. The tab must exist exactly where a page does, or an empty tab would appear or a page could
// not be reached.
TEST(BusPage, PagePerBusTypeCode) {
    const std::vector<std::pair<int, BusPageKind>> cases = {
        {1, BusPageKind::CANopen}, {2, BusPageKind::CANopen},  {3, BusPageKind::Generic},
        {4, BusPageKind::MB485},   {5, BusPageKind::Profibus}, {6, BusPageKind::Generic},
        {7, BusPageKind::Generic}, {8, BusPageKind::None},     {9, BusPageKind::None},
        {10, BusPageKind::None},   {0, BusPageKind::None},
    };
    for (const auto& [code, kind] : cases) {
        EXPECT_EQ(BusPageOf(code), kind) << code;
        EXPECT_EQ(HasBusTab(code), kind != BusPageKind::None) << code;
    }
}

TEST(BusDescription, CanopenDescribedPage) {
    auto doc = Doc(kCanopenBus);
    const FixedBusDescription d = ParseCanopenBus(Bus(*doc));
    EXPECT_EQ(d.result, kBusDescriptionComplete);
    EXPECT_EQ(d.address, "CanAddress");
    EXPECT_EQ(d.baudRate, "CanBaud");
    // "Other" comes first in the XML, so taking the first check box would give "X".
    EXPECT_EQ(d.programmed, "CanUseProg");
    ASSERT_EQ(d.baudRates.size(), 3u);
    EXPECT_EQ(d.baudRates[1].value, 5);  // hexadecimal
    ASSERT_EQ(d.dipBaudRates.size(), 2u);
    // The description gives both limits, 1 and 127, so typed addresses are held to them.
    EXPECT_TRUE(d.RangeEnforced());
    EXPECT_EQ(d.minValue, 1);
    EXPECT_EQ(d.maxValue, 127);
    // Five counters described: four are shown, the title defaults to "???".
    ASSERT_EQ(d.counters.size(), 4u);
    EXPECT_EQ(d.counters[0].title, "Rx");
    EXPECT_EQ(d.counters[1].title, "???");
    // Index 3 is Counter4, the last one kept; Counter5 is dropped without making the description
    // incomplete.
    EXPECT_EQ(d.counters[3].variable, "C4");
}

TEST(BusDescription, ResultsOfEachPage) {
    struct Case {
        const char* name;
        std::string xml;
        // The three parsers share one signature, so a single loop can run them through this
        // pointer.
        FixedBusDescription (*parse)(const foundation::CXmlNode*);
        int result;
    };
    // A missing BUS and a BUS that lacks something needed are told apart. CANopen is incomplete
    // without its address or its DIP-switch list, while Profibus is complete with the address
    // alone. The complete RS-485 row has no parity, stop-bit or word-order list, so those may be
    // left out.
    const std::vector<Case> cases = {
        {"CANopen without BUS", "<Data/>", ParseCanopenBus, kBusDescriptionMissing},
        {"CANopen without address", R"(<Data><BUS Type="CAN"><LIST Name="AddressBaudRate">
           <ELEMENT Title="a" Value="1"/></LIST><LIST Name="DipSwitchBaudRate"><ELEMENT Title="a" Value="1"/>
           </LIST></BUS></Data>)",
         ParseCanopenBus, kBusDescriptionIncomplete},
        {"CANopen without DIP list", R"(<Data><BUS Type="CAN"><LIST Name="AddressBaudRate">
           <ELEMENT Title="a" Value="1"/></LIST><EDIT name="Address" address="A"/></BUS></Data>)",
         ParseCanopenBus, kBusDescriptionIncomplete},
        {"RS-485 without BUS", "<Data/>", ParseMb485Bus, kBusDescriptionMissing},
        {"RS-485 complete", R"(<Data><BUS Type="MB485"><LIST Name="AddressBaudRate" Address="B">
           <ELEMENT Title="9600" Value="1"/></LIST><LIST Name="DipSwitchBaudRate"><ELEMENT Title="9600" Value="1"/>
           </LIST><EDIT name="Address" address="A"/></BUS></Data>)",
         ParseMb485Bus, kBusDescriptionComplete},
        {"Profibus without BUS", "<Data/>", ParseProfibusBus, kBusDescriptionMissing},
        {"Profibus without address",
         R"(<Data><BUS Type="PROFIBUS"><EDIT name="Counter1" address="C"/></BUS></Data>)", ParseProfibusBus,
         kBusDescriptionIncomplete},
        {"Profibus complete", R"(<Data><BUS Type="PROFIBUS"><EDIT name="Address" address="A"/></BUS></Data>)",
         ParseProfibusBus, kBusDescriptionComplete},
    };
    for (const Case& c : cases) {
        auto doc = Doc(c.xml);
        EXPECT_EQ(c.parse(Bus(*doc)).result, c.result) << c.name;
    }
}

TEST(BusDescription, Rs485ListsAndLeastTxDelay) {
    auto doc = Doc(R"(<Data><BUS Type="MB485">
      <LIST Name="AddressBaudRate" Address="MainPortBaudRate">
        <ELEMENT Title="9600" Value="2" TxDelayMin="20"/><ELEMENT Title="19200" Value="3" TxDelayMin="5"/>
        <ELEMENT Title="115200" Value="6"/>
      </LIST>
      <LIST Name="DipSwitchBaudRate"><ELEMENT Title="9600" Value="2"/></LIST>
      <LIST Name="Parity" Address="MainPortParity"><ELEMENT Title="None" Value="0"/><ELEMENT Title="Even" Value="2"/></LIST>
      <LIST Name="StopBit" Address="MainPortStopBit"><ELEMENT Title="1" Value="1"/></LIST>
      <LIST Name="WordOrder" Address="MainPortWordOrder"><ELEMENT Title="Little" Value="0"/></LIST>
      <EDIT name="Address" address="MainPortAddress" minValue="1" maxValue="247"/>
      <EDIT name="TimeOutFrame" address="MainPortTimeout"/><EDIT name="TxDelay" address="MainPortTxDelay"/>
      <CHECK name="ProgrammedValue" address="MainPortUseProg"/>
    </BUS></Data>)");
    const FixedBusDescription d = ParseMb485Bus(Bus(*doc));
    EXPECT_EQ(d.result, kBusDescriptionComplete);
    EXPECT_EQ(d.parity, "MainPortParity");
    EXPECT_EQ(d.stopBit, "MainPortStopBit");
    EXPECT_EQ(d.wordOrder, "MainPortWordOrder");
    EXPECT_EQ(d.timeOutFrame, "MainPortTimeout");
    EXPECT_EQ(d.txDelay, "MainPortTxDelay");
    ASSERT_EQ(d.parities.size(), 2u);
    EXPECT_EQ(d.parities[1].value, 2);
    // The map is keyed by the entry's Value, not by the rate in its title: 9600 has the value 2,
    // so its delay of 20 is found under 2. An entry without TxDelayMin is stored with 0, while a
    // value outside the list, such as 7, has no key at all. Code that looks up a value must
    // therefore allow for a missing key.
    EXPECT_EQ(d.txDelayMin.at(2), 20u);
    EXPECT_EQ(d.txDelayMin.at(3), 5u);
    EXPECT_EQ(d.txDelayMin.at(6), 0u);  // no minimum
    EXPECT_EQ(d.txDelayMin.count(7), 0u);
}

TEST(BusDescription, FixedCanopenListsOfCodeOne) {
    auto doc = Doc(R"(<Data><DRIVE_SETUP>
      <LIST Name="AddressBaudRate"><ELEMENT Title=" 125 " Value="4"/><ELEMENT Title="500" Value="6"/></LIST>
      <LIST Name="DipSwitchBaudRate"><ELEMENT Title="125" Value="0"/></LIST>
    </DRIVE_SETUP></Data>)");
    // This reader takes the root and not a BUS node, because the lists stand under DRIVE_SETUP.
    const FixedBusDescription d = ReadFixedCanopenDescription(&doc->Root());
    ASSERT_EQ(d.baudRates.size(), 2u);
    EXPECT_EQ(d.baudRates[0].title, "125");  // trimmed
    EXPECT_EQ(d.baudRates[1].value, 6);
    // The XML names no variables here, so these three names come from the reader itself. Nor does
    // it give a range or counters, which stay unset and empty.
    EXPECT_EQ(d.address, "CanPortAddress_byMdb");
    EXPECT_EQ(d.baudRate, "CanPortBaudRate_byMdb");
    EXPECT_EQ(d.programmed, "CanPortSwitchSetUp");
    EXPECT_FALSE(d.hasRange);
    EXPECT_TRUE(d.counters.empty());
    // Lists missing: an empty combo box and an empty DIP table.
    auto none = Doc("<Data><DRIVE_SETUP><LIST Name=\"Other\"/></DRIVE_SETUP></Data>");
    // Missing lists still give a usable description with empty tables; only the result tells that
    // something was lacking.
    const FixedBusDescription empty = ReadFixedCanopenDescription(&none->Root());
    EXPECT_TRUE(empty.baudRates.empty());
    EXPECT_TRUE(empty.dipBaudRates.empty());
    EXPECT_EQ(empty.result, kBusDescriptionIncomplete);
}

// Shows how one word splits into address and baud code. By the byte rule, 0x0103 has the address 3
// in its low byte and the code 1 in the next, which the table turns into "250". Families 11 and 12
// use bits 0 to 6 for the address and bits 7 to 9 for the code, so 0xFF reads as address 127 and
// code 1. Profibus takes the low byte alone: 0x1234 gives 0x34, which is 52.
TEST(DipSwitches, WordRules) {
    // Code 2 is left out on purpose of the table, so 0x0207 shows address 7 but "read error" for
    // the rate.
    const std::vector<BusChoice> table = {{"125", 0}, {"250", 1}, {"1000", 3}};
    struct Case {
        const char* name;
        BusPageKind kind;
        // The status is weighed before the word: with 1, 2 or 3 the word is not decoded, even
        // where it holds a readable value such as 0x0103.
        uint8_t status;
        uint32_t word;
        bool family1112;
        const char* address;
        // Profibus rows expect an empty text here, also on a read error, as that page has no baud
        // rate to show.
        const char* baud;
    };
    const std::vector<Case> cases = {
        {"byte rule", BusPageKind::CANopen, 0, 0x0103, false, "3", "250"},
        {"byte rule, high bytes ignored", BusPageKind::CANopen, 0, 0xFF0305, false, "5", "1000"},
        {"families 11, 12", BusPageKind::CANopen, 0, (1u << 7) | 0x7F, true, "127", "250"},
        {"families 11, 12, bit 10 up ignored", BusPageKind::CANopen, 0, (0xFu << 10) | (3u << 7) | 9, true,
         "9", "1000"},
        {"baud code without entry", BusPageKind::CANopen, 0, 0x0207, false, "7", "read error"},
        {"RS-485 16 bits", BusPageKind::MB485, 0, 0xABCD0301, false, "1", "1000"},
        {"Profibus low byte", BusPageKind::Profibus, 0, 0x1234, false, "52", ""},
        {"nonexistent", BusPageKind::CANopen, 1, 0x0103, false, "nonexistent", "nonexistent"},
        {"read error", BusPageKind::MB485, 2, 0x0103, false, "read error", "read error"},
        {"not read yet", BusPageKind::CANopen, 3, 0x0103, false, "", ""},
        {"Profibus read error", BusPageKind::Profibus, 2, 0, false, "read error", ""},
    };
    for (const Case& c : cases) {
        const DipSwitchText text = DecodeDipSwitches(c.kind, c.status, c.word, c.family1112, table);
        EXPECT_EQ(text.address, c.address) << c.name;
        EXPECT_EQ(text.baudRate, c.baud) << c.name;
    }
}

TEST(BusStatus, TextsAndComboStatus) {
    EXPECT_EQ(CellStatusText(0), "");
    EXPECT_EQ(CellStatusText(1), "nonexistent");
    EXPECT_EQ(CellStatusText(2), "read error");
    EXPECT_EQ(CellStatusText(3), "");
    // The combo box numbers its states differently from the cells: 1 and 2 change places and 3
    // stays. Passing a cell status straight through would show a read error as nonexistent and the
    // other way round.
    EXPECT_EQ(ComboStatusOf(1), 2);
    EXPECT_EQ(ComboStatusOf(2), 1);
    EXPECT_EQ(ComboStatusOf(3), 3);
    // "not found" is never an entry: a value outside the list has no title.
    EXPECT_FALSE(ChoiceTitle({{"125", 4}}, 5).has_value());
}

TEST(BusStatus, TypedNumbers) {
    EXPECT_EQ(ParseTypedInt(" 42 "), 42);
    EXPECT_EQ(ParseTypedInt("-1"), -1);
    // The unsigned 32-bit range is accepted too, and its upper half wraps to negative numbers:
    // 4294967295 has the same bits as -1.
    EXPECT_EQ(ParseTypedInt("4294967295"), -1);
    // The whole text must be a number, so "12a" is refused and not read as 12, and 99999999999 is
    // refused because it does not fit in 32 bits.
    for (const char* bad : {"", "abc", "12a", "1.5", "+", "99999999999"})
        EXPECT_FALSE(ParseTypedInt(bad).has_value()) << bad;
}

// ---------------------------------------------------------------- generic page

TEST(GenericItems, ValueText) {
    PEdit plain;
    PEdit masked;
    // The masked bits are shown where they stand, without a shift: 0x1234 & 0xF0 is 0x30, hence
    // "48".
    masked.mask = 0xF0;
    PEdit choices;
    // Each choice holds a title, a mask and a value, and the first whose value equals the masked
    // number is shown. 5 & 3 is 1, so "On" appears. 6 & 3 is 2, which neither of the first two
    // has, and "Auto" compares all bits with 2, so the number itself is shown in decimal and
    // hexadecimal.
    choices.choices = {{"Off", 0x3, 0}, {"On", 0x3, 1}, {"Auto", -1, 2}};
    struct Case {
        const char* name;
        const PEdit* item;
        bool isSigned;
        uint8_t status;
        uint32_t value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"unsigned", &plain, false, 0, 0xFFFFFFFF, "4294967295"},
        {"signed", &plain, true, 0, 0xFFFFFFFF, "-1"},
        {"mask", &masked, false, 0, 0x1234, "48"},
        {"first matching choice", &choices, false, 0, 0x5, "On"},
        {"choice without mask bits", &choices, false, 0, 0x4, "Off"},
        {"no choice matches", &choices, false, 0, 0x6, "[6, 0x6]"},
        {"status not valid", &plain, false, 2, 7, ""},
        {"not read", &plain, false, 3, 7, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemValueText(*c.item, c.isSigned, c.status, c.value), c.text) << c.name;
    // A choice with mask -1 matching exactly.
    PEdit exact;
    exact.choices = {{"Two", -1, 2}, {"Three", -1, 3}};
    EXPECT_EQ(ItemValueText(exact, false, 0, 3), "Three");
    // Only the bits under the mask come from the new value: 0xCD & 0xF0 is 0xC0, and the rest of
    // the old value stays. Writing without this merge would overwrite neighbouring bits that
    // belong to other items.
    EXPECT_EQ(MergeMasked(0xFFFF0000, 0x0000ABCD, 0xF0), 0xFFFF00C0u);
}

TEST(GenericItems, DomainTemplates) {
    // The bytes are little-endian: {0:2} reads 01 00 as 1 and {2:4} reads 07 00 as 7, which "02d"
    // prints as "07".
    const uint8_t version[] = {0x01, 0x00, 0x07, 0x00};
    const uint8_t six[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    struct Case {
        const char* format;
        const uint8_t* data;
        size_t size;
        const char* text;
    };
    // A field is {first:last,conversion}, where last is the index after the final byte and
    // defaults to the size. Widths of 1, 2 and 4 bytes print, while 3 and 6 print nothing. In
    // printf terms "s" and "n" take a pointer and "*" takes one more argument, which these bytes
    // cannot supply, so such fields come out empty. The text around a refused field is still kept.
    const std::vector<Case> cases = {
        {"V{0:2,d}.{2:4,02d}", version, 4, "V1.07"},
        {"{3:9,u}", version, 4, "0"},     // last clamped to the size: one byte at 3
        {"{2:3,u}", version, 4, "7"},     // width 1
        {"{0:3,u}", version, 4, ""},      // width 3 prints nothing
        {"{:,x}", six, 6, ""},            // width 6
        {"{2:6,X}", six, 6, "60504030"},  // 32-bit little-endian
        {"{4:,04x}", six, 6, "6050"},     // last empty: the size
        {"{-3:1,u}", six, 6, "16"},       // a negative first is 0
        {"a{}b", six, 6, "ab"},           // an empty field
        {"{0:1,s}", six, 6, ""},          // refused conversions
        {"{0:1,n}", six, 6, ""},
        {"{0:1,d%n}", six, 6, ""},
        {"{0:1,ld}", six, 6, "16"},  // a length modifier with the type it names
        {"{0:2,lu}", six, 6, "8208"},
        {"{0:4,08lX}", six, 6, "40302010"},
        {"{0:1,lld}", six, 6, "16"},
        {"{0:2,hx}", six, 6, "2010"},
        {"{0:1,hhu}", six, 6, "16"},
        {"{0:1,lc}", six, 6, ""},  // a wide character is refused
        {"{0:1,Ld}", six, 6, ""},
        {"{0:1,*d}", six, 6, ""},
        {"{0:1,lf}", six, 6, ""},
        {"{0:1,999d}", six, 6, ""},
        {"{0:1,-4d}|", six, 6, "16  |"},
        {"{0:1u}", six, 6, ""},          // no ","
        {"{,u}", six, 6, ""},            // "," first
        {"{0,u}", six, 6, ""},           // no ":"
        {"x{0:1,u", six, 6, "x{0:1,u"},  // an open "{" copied as it stands
        {"{0:1,u}{", six, 6, "16{"},
        {"plain", six, 6, "plain"},
        {"{0:1,c}", six + 0, 0, ""},  // an empty buffer
    };
    // The size goes along with the pointer, because the formatter has to clamp its range to it;
    // the last row passes 0 and must get an empty text.
    for (const Case& c : cases) EXPECT_EQ(FormatDomainText(c.format, c.data, c.size), c.text) << c.format;
}

TEST(GenericItems, DescriptionFormatZero) {
    auto doc = Doc(R"(<Data><BUS Type="EtherCAT" format="0" title="ignored">
      <Margin left="99"/>
      <Group title="Counters" name="1" column="3">
        <Edit title="Frames" address="FrameCount" ua="n"/>
        <Check title="Enabled" address="BusFlags" mask="0x2"/>
      </Group>
      <Group name="0"><Margin top="2"/><Width edit="90" ua="30"/>
        <Edit title="Errors" address="ErrorCount" readonly="yes"/></Group>
    </BUS></Data>)");
    const GenericBusPage page = ParseGenericBus(Bus(*doc));
    // In format 0 the caption is the bus type, even where a title is given.
    EXPECT_EQ(page.caption, "EtherCAT");
    EXPECT_EQ(page.margins.left, 9);  // BUS\Margin not read
    // A group for address and DIP switches is put in front of the two described ones, so described
    // groups start at index 1.
    ASSERT_EQ(page.groups.size(), 3u);
    const PGroup& address = page.groups[0];
    EXPECT_FALSE(address.hasTitle);
    EXPECT_FALSE(address.newLine);
    EXPECT_EQ(address.columns, 2);
    ASSERT_EQ(address.items.size(), 2u);
    EXPECT_EQ(address.items[0].id, 29010);
    EXPECT_EQ(address.items[0].address, "MainPortAddressActual");
    EXPECT_EQ(address.items[1].address, "DipSwitches");
    const PGroup& counters = page.groups[1];
    EXPECT_TRUE(counters.hasTitle);
    EXPECT_FALSE(counters.newLine);  // name 1
    EXPECT_EQ(counters.columns, 1);  // "column" not read
    EXPECT_EQ(counters.titleWidth, 170);
    // Control ids run on through the groups: the first group's two items use 29010 and 29011, so
    // the first described item gets 29012. Adding an item in front shifts the ids after it.
    EXPECT_EQ(counters.items[0].id, 29012);
    EXPECT_TRUE(counters.items[1].check);
    EXPECT_EQ(counters.items[1].mask, 2);
    EXPECT_TRUE(page.groups[2].newLine);  // name 0
    EXPECT_FALSE(page.groups[2].hasTitle);
    EXPECT_TRUE(page.groups[2].items[0].readOnly);
    // A group's own margins and widths count in this layout too.
    const PGroup& errors = page.groups[2];
    // Only the top margin is given, so the others keep their defaults, such as 18 on the left.
    EXPECT_EQ(errors.margins.top, 2);
    EXPECT_EQ(errors.margins.left, 18);
    EXPECT_EQ(errors.titleWidth, 170);
    EXPECT_EQ(errors.items[0].editWidth, 90);
    EXPECT_EQ(errors.items[0].unitWidth, 30);
}

TEST(GenericItems, DescriptionFormatNonZero) {
    auto doc = Doc(R"(<Data><BUS Type="PROFINET" format="1">
      <Margin left="5" top="6"/>
      <Default><Margin left="1" vert="2"/><Width title="90" edit="60" ua="30"/><Edit align="2"/></Default>
      <Group title="Ids" column="2" newline="true">
        <Width edit="44"/>
        <Edit title="Mode" address="Mode" align="1" savepp="no" format="{0:1,u}">
          <Item title="A" value="0"/><Item title="B" mask="0x3" value="1"/>
        </Edit>
        <Check title="On" address="Flags" width="12"/>
      </Group>
    </BUS></Data>)");
    const GenericBusPage page = ParseGenericBus(Bus(*doc));
    // Unlike in format 0, a title would be used here; without one the type stands in.
    EXPECT_EQ(page.caption, "PROFINET");  // no title: the type
    EXPECT_EQ(page.margins.left, 5);
    EXPECT_EQ(page.margins.top, 6);
    // The BUS element's own margins are read in this format, and a side that is not given keeps
    // its default of 9.
    EXPECT_EQ(page.margins.right, 9);
    ASSERT_EQ(page.groups.size(), 1u);
    const PGroup& g = page.groups[0];
    EXPECT_EQ(g.columns, 2);
    EXPECT_TRUE(g.newLine);
    // Settings come down in steps: built-in defaults, then Default, then the group, then the item.
    // Left and vert come from Default, while top is given nowhere and stays 18.
    EXPECT_EQ(g.margins.left, 1);
    EXPECT_EQ(g.margins.vert, 2);
    EXPECT_EQ(g.margins.top, 18);
    EXPECT_EQ(g.titleWidth, 90);
    // The group's 44 replaces the 60 from Default, but the unit width of 30 next to it still comes
    // from there.
    EXPECT_EQ(g.editWidth, 44);
    EXPECT_EQ(g.unitWidth, 30);
    const PEdit& mode = g.items[0];
    // No address group is put in front in this format, so the first described item has the first
    // id.
    EXPECT_EQ(mode.id, 29010);
    EXPECT_EQ(mode.align, 1);
    EXPECT_FALSE(mode.savepp);
    EXPECT_EQ(mode.format, "{0:1,u}");
    ASSERT_EQ(mode.choices.size(), 2u);
    // A choice without a mask gets -1, which compares all bits.
    EXPECT_EQ(mode.choices[0].mask, -1);
    EXPECT_EQ(mode.choices[1].mask, 3);
    EXPECT_TRUE(mode.IsCombo());
    const PEdit& on = g.items[1];
    EXPECT_TRUE(on.check);
    EXPECT_EQ(on.align, 2);  // the default align
    EXPECT_EQ(on.editWidth, 12);
    // The check box has no unit column, although its group's unit width is 30.
    EXPECT_EQ(on.unitWidth, 0);
    // No BUS: an empty page.
    auto none = Doc("<Data/>");
    EXPECT_TRUE(ParseGenericBus(Bus(*none)).groups.empty());
}

TEST(GenericItems, Layout) {
    GenericBusPage page;
    PGroup two;
    two.hasTitle = true;
    two.columns = 2;
    // The order is left, top, right, bottom, then the gap between columns and the gap between
    // rows.
    two.margins = {10, 20, 30, 5, 7, 3};
    two.titleWidth = 100;
    two.editWidth = 50;
    two.unitWidth = 4;  // 4 or less: no unit label
    PEdit item;
    item.titleWidth = 100;
    item.editWidth = 50;
    item.unitWidth = 4;
    item.unit = "ms";
    two.items.push_back(item);
    page.groups.push_back(two);
    PGroup wide = two;
    wide.unitWidth = 24;
    wide.columns = 0;  // at least one column
    wide.newLine = true;
    PEdit withUnit = item;
    withUnit.unitWidth = 24;
    wide.items = {withUnit, withUnit, withUnit};
    page.groups.push_back(wide);
    page.groups.push_back(PGroup{});  // no items: no size

    // The last two numbers are the origin of the page. Places include it, but the page's size does
    // not.
    const PageLayout layout = LayoutGenericPage(page, 2, 4);
    ASSERT_EQ(layout.groups.size(), 3u);
    // One item in two columns is one row.
    const GroupPlace& first = layout.groups[0];
    EXPECT_EQ(first.frame.x, 2 + 9);
    EXPECT_EQ(first.frame.y, 4 + 18);
    // Each column takes title, value, unit and gap, 100 + 50 + 4 + 7 = 161. Two columns and the
    // side margins of 10 and 30 make 362, less the gap after the last column: 355. The second
    // column counts although it holds no item.
    EXPECT_EQ(first.frame.width, (100 + 50 + 4 + 7) * 2 + 10 + 30 - 7);
    EXPECT_EQ(first.frame.height, 20 + 20 + 5);
    EXPECT_FALSE(first.items[0].hasUnit);
    EXPECT_EQ(first.items[0].title.x, 11 + 10);
    EXPECT_EQ(first.items[0].value.x, 11 + 10 + 100);
    // The new row starts below the first, three rows in one column.
    const GroupPlace& second = layout.groups[1];
    EXPECT_EQ(second.frame.x, 11);
    // The second group starts a new row at 22 + 45 + 9 = 76, with 9 as the gap below the first
    // group.
    EXPECT_EQ(second.frame.y, 22 + first.frame.height + 9);
    EXPECT_EQ(second.frame.height, (3 + 20) * 3 + 20 + 5 - 3);
    ASSERT_EQ(second.items.size(), 3u);
    EXPECT_TRUE(second.items[0].hasUnit);
    EXPECT_EQ(second.items[0].unit.x, 11 + 10 + 150 + 4);
    // The first 4 of the unit width are the space before the label, so 24 leaves 20 for it. This
    // is also why a width of 4 or less has no label.
    EXPECT_EQ(second.items[0].unit.width, 20);
    EXPECT_EQ(second.items[2].value.y, second.frame.y + 20 + 2 * (20 + 3));
    EXPECT_EQ(layout.groups[2].frame.width, 0);
    // The page: right-most group edge plus the right margin, the last row plus the bottom margin.
    int rightMost = 0;
    for (const GroupPlace& g : layout.groups) rightMost = std::max(rightMost, g.frame.x + g.frame.width);
    // The first group reaches furthest, to 11 + 355 = 366, so the page is 366 + 9 - 2 = 373 wide.
    EXPECT_EQ(layout.width, rightMost + 9 - 2);
    EXPECT_EQ(layout.height, second.frame.y + second.frame.height + 9 - 4);
    // Taller controls raise the row.
    const PageLayout tall = LayoutGenericPage(page, 2, 4, 26);
    // The fourth argument replaces the normal control height of 20, and the frame grows by the
    // same 6.
    EXPECT_EQ(tall.groups[0].frame.height, 26 + 20 + 5);
    EXPECT_EQ(tall.groups[0].items[0].value.height, 26);
}

TEST(GenericItems, CheckBoxPlaces) {
    GenericBusPage page;
    PGroup g;
    g.titleWidth = 100;
    g.editWidth = 40;
    PEdit left;
    left.check = true;
    left.titleWidth = 100;
    left.editWidth = 40;
    PEdit centred = left;
    centred.align = 1;
    g.items = {left, centred};
    page.groups.push_back(g);
    const PageLayout layout = LayoutGenericPage(page, 0, 0);
    const GroupPlace& place = layout.groups[0];
    // A left-aligned box is as wide as the title column, so its text has the room a title would
    // have.
    EXPECT_EQ(place.items[0].value.width, 100);
    // A centred box keeps its own 40 and sits in the middle of the 100: (100 - 40) / 2 = 30 from
    // the edge.
    EXPECT_EQ(place.items[1].value.x, place.items[0].value.x + 30);
    EXPECT_EQ(place.items[1].value.width, 40);
}

// The theme's wider text and buttons: titles as wide as the widest need of their group, room for
// "W" and "X" right of the values and between columns; what is wide enough stays.
TEST(GenericItems, FittedToTheTheme) {
    GenericBusPage page;
    PGroup g;
    g.columns = 2;
    g.titleWidth = 100;
    g.editWidth = 40;
    g.margins = {18, 18, 37, 9, 18, 5};
    PEdit shortTitle;
    shortTitle.title = "a";
    shortTitle.titleWidth = 100;
    shortTitle.editWidth = 40;
    PEdit longTitle = shortTitle;
    longTitle.title = "a long title";
    PEdit centred = shortTitle;
    centred.check = true;
    centred.align = 1;
    centred.title = "a long box";
    g.items = {shortTitle, longTitle, centred};
    page.groups.push_back(g);
    PGroup roomy = g;
    roomy.columns = 1;
    roomy.titleWidth = 300;
    roomy.margins.right = 80;
    // Items hold their own copy of the title width, so the group's value alone would not widen
    // them.
    for (PEdit& item : roomy.items) item.titleWidth = 300;
    page.groups.push_back(roomy);
    // 10 pixels a character.
    FitGenericPage(
        page, [](const PEdit& item) { return static_cast<int>(item.title.size()) * 10; }, 50);
    const PGroup& fitted = page.groups[0];
    // "a long title" has 12 characters and needs 120, which then holds for the whole group so that
    // its values stay in line.
    EXPECT_EQ(fitted.titleWidth, 120);
    for (const PEdit& item : fitted.items) EXPECT_EQ(item.titleWidth, 120);
    // A centred box takes its own width as its value column; its text does not widen the titles.
    EXPECT_EQ(fitted.items[2].editWidth, 100);
    // Only the centred box widens, to 100 for its 10 characters; an ordinary edit field keeps its
    // value width.
    EXPECT_EQ(fitted.items[0].editWidth, 40);
    EXPECT_EQ(fitted.margins.right, 50);
    EXPECT_EQ(fitted.margins.horz, 50);
    const PGroup& kept = page.groups[1];
    // Widths only grow: the 300 and the right margin of 80 already exceed the 120 and 50 needed.
    EXPECT_EQ(kept.titleWidth, 300);
    EXPECT_EQ(kept.margins.right, 80);
    EXPECT_EQ(kept.margins.horz, 18);  // one column: nothing between columns
}

// What a refresh shows, per kind of control and cell status (0 valid, 1 nonexistent, 2 read error,
// 3 not read yet).
TEST(BusRefresh, PerControlKindAndStatus) {
    struct EditRow {
        uint8_t status;
        // Only status 3 heeds this flag. With a read error the text is replaced even when the flag
        // is set.
        bool keepOnNotRead;
        bool keep;
        const char* text;
    };
    for (const EditRow& r :
         {EditRow{0, false, false, "12"}, EditRow{1, false, false, "nonexistent"},
          EditRow{2, true, false, "read error"}, EditRow{3, false, false, ""}, EditRow{3, true, true, ""}}) {
        SCOPED_TRACE(::testing::Message() << "edit " << int(r.status) << r.keepOnNotRead);
        const EditShown shown = RefreshEdit(r.status, "12", r.keepOnNotRead);
        EXPECT_EQ(shown.keep, r.keep);
        // With keep set, the control is left as it is, so the returned text has no meaning and is
        // not compared.
        if (!r.keep) {
            EXPECT_EQ(shown.text, r.text);
        }
    }
    struct CheckRow {
        uint8_t status;
        uint32_t value;
        // Chooses what a value not read yet does: keep the box as it stands, or show the third
        // state (2), as a read error does.
        bool notReadAsReadError;
        bool keep;
        int state;
        bool enabled;
    };
    // A value other than 0 checks the box, so 5 gives state 1. Only a nonexistent variable
    // disables it; after a read error the box stays enabled.
    for (const CheckRow& r : {CheckRow{0, 5, false, false, 1, true}, CheckRow{0, 0, false, false, 0, true},
                              CheckRow{1, 0, false, false, 2, false}, CheckRow{2, 1, false, false, 2, true},
                              CheckRow{3, 0, false, true, 0, true}, CheckRow{3, 0, true, false, 2, true}}) {
        SCOPED_TRACE(::testing::Message() << "check " << int(r.status) << r.notReadAsReadError);
        const CheckShown shown = RefreshCheckBox(r.status, r.value, r.notReadAsReadError);
        EXPECT_EQ(shown.keep, r.keep);
        if (r.keep) continue;
        EXPECT_EQ(shown.state, r.state);
        EXPECT_EQ(shown.enabled, r.enabled);
    }
    // The entry with -1 must be found for the cell value 0xFFFFFFFF, so the comparison has to be
    // made on signed 32-bit numbers.
    const std::vector<BusChoice> table = {{"125", 4}, {"250", 5}, {"-1", -1}};
    struct ComboRow {
        uint8_t status;
        uint32_t value;
        bool keepOnNotRead;
        bool keep;
        int entry;
        int comboStatus;
    };
    // A found value gives its index in the table, otherwise the entry is -1 and the status tells
    // why, in the combo box's own numbering: cell status 1 becomes 2 and 2 becomes 1. A valid
    // value outside the list gives 3, the same as one not read.
    for (const ComboRow& r : {ComboRow{0, 5, false, false, 1, 0}, ComboRow{0, 0xFFFFFFFF, false, false, 2, 0},
                              // a value the list lacks: the empty entry, no "not found"
                              ComboRow{0, 7, false, false, -1, 3}, ComboRow{1, 0, false, false, -1, 2},
                              ComboRow{2, 0, true, false, -1, 1}, ComboRow{3, 0, true, true, -1, 0},
                              ComboRow{3, 0, false, false, -1, 3}}) {
        SCOPED_TRACE(::testing::Message() << "combo " << int(r.status) << " " << r.value);
        const ComboShown shown = RefreshComboBox(r.status, r.value, table, r.keepOnNotRead);
        EXPECT_EQ(shown.keep, r.keep);
        if (r.keep) continue;
        EXPECT_EQ(shown.entry, r.entry);
        // The status matters only where no entry is selected, so it is not compared for a found
        // one.
        if (r.entry < 0) {
            EXPECT_EQ(shown.status, r.comboStatus);
        }
    }
}
