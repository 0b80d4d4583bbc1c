// What the main dialog's status panel shows, decided without its window.
#include <gtest/gtest.h>

#include "app/MainDlgStatus.h"
#include "drive/UnitConversion.h"
#include "foundation/XmlDocument.h"

using namespace app;

namespace {

// Seven ERROR entries, laid out so that six are read: the one under "Other" belongs to none of the
// four known groups. An entry counts when the word ANDed with its mask equals its value, so a mask
// of 0 with a value of 0 matches whatever a readable word holds. "Nowhere" is deliberately missing
// from kNames.
constexpr const char* kList = R"(<ERRORLIST>
  <GROUP name="WarningErrors">
    <GROUP name="WDynamicErrors"><ERROR address="DW" mask="1" value="1"/><ERROR address="DW" mask="0" value="0"/></GROUP>
    <GROUP name="WRetentiveErrors"><ERROR address="RW" mask="0x6" value="4"/></GROUP>
  </GROUP>
  <GROUP name="FaultErrors">
    <GROUP name="FDynamicErrors"><ERROR address="DA" mask="2" value="2"/><ERROR address="Nowhere" mask="0" value="0"/></GROUP>
    <GROUP name="FRetentiveErrors"><ERROR address="RA" mask="8" value="8"/></GROUP>
    <GROUP name="Other"><ERROR address="DA" mask="0" value="0"/></GROUP>
  </GROUP>
</ERRORLIST>)";

// Parallel to the word arrays in CountsAndLabels: the word at index i is the cell that the error
// addresses call kNames[i], so both must keep the same order.
const std::array<std::string, 4> kNames = {"DW", "RW", "DA", "RA"};

// A status of 0 marks the value as read. A default CellView{} does not count as read, which the
// LED cases below rely on.
CellView Valid(uint32_t v) {
    return {0, v};
}
// Any value beside a non-zero status must be ignored; the 0 here would otherwise pass for "no
// error".
CellView Unreadable() {
    return {2, 0};
}

TEST(ErrorDefinitions, FromTheDescriptionOrTheBuiltInList) {
    foundation::CXmlDocument description;
    ASSERT_EQ(description.LoadXml(std::string("<Data>") + kList + "</Data>"), foundation::S_OK);
    // The list is found inside the description, so the empty built-in text is not needed.
    const auto own = LoadErrorDefinitions(&description.Root(), "");
    // Definitions keep the order of the document: 0 and 1 are the dynamic warnings, 2 the
    // retentive warning, 3 and 4 the dynamic faults, 5 the retentive fault. The checks by index
    // depend on this.
    ASSERT_EQ(own.size(), 6u);
    EXPECT_EQ(own[0].address, "DW");
    EXPECT_FALSE(own[0].fault);
    EXPECT_FALSE(own[0].retentive);
    EXPECT_EQ(own[2].mask, 6u);
    EXPECT_TRUE(own[2].retentive);
    EXPECT_TRUE(own[3].fault);

    // A description without a list of its own falls back to the built-in text. Text that does not
    // parse, or no description and no text, gives an empty list instead of a failure.
    foundation::CXmlDocument bare;
    ASSERT_EQ(bare.LoadXml("<Data/>"), foundation::S_OK);
    EXPECT_EQ(LoadErrorDefinitions(&bare.Root(), kList).size(), 6u);
    EXPECT_TRUE(LoadErrorDefinitions(&bare.Root(), "<ERRORLIST").empty());
    EXPECT_TRUE(LoadErrorDefinitions(nullptr, "").empty());
}

TEST(StatusPanel, FaultAndWarningLeds) {
    struct Case {
        CellView dynamicWord, retentiveWord;
        int slot;
    };
    // Either word being non-zero lights the LED, but only when both are readable. The last case
    // has a set word (9) beside an unreadable one and is still unknown, so half an answer is never
    // shown as a state.
    for (const Case& c : {Case{Valid(0), Valid(0), kLedOff}, Case{Valid(1), Valid(0), kLedRed},
                          Case{Valid(0), Valid(4), kLedRed}, Case{Valid(0), Unreadable(), kLedUnknown},
                          Case{Unreadable(), Valid(0), kLedUnknown}, Case{CellView{}, Valid(0), kLedUnknown},
                          Case{Unreadable(), Valid(9), kLedUnknown}}) {
        EXPECT_EQ(ErrorLed(c.dynamicWord, c.retentiveWord, kLedRed), c.slot);
    }
    // The third argument is the slot returned when lit, so faults and warnings can share the
    // function with different colours.
    EXPECT_EQ(ErrorLed(Valid(2), Valid(0), kLedOrange), kLedOrange);
}

TEST(StatusPanel, CountsAndLabels) {
    foundation::CXmlDocument document;
    ASSERT_EQ(document.LoadXml(kList), foundation::S_OK);
    // This reader takes the ERRORLIST element itself, while LoadErrorDefinitions takes the root of
    // the description around it.
    const auto defs = ReadErrorDefinitions(document.Root());
    struct Case {
        std::array<CellView, 4> words;
        ErrorCounts counts;
        const char* warning;
        const char* fault;
    };
    // Second row: DW = 1 matches mask 1 and the mask-0 entry, giving 2 dynamic warnings; RW = 4
    // gives 4 & 6 = 4, one retentive warning; DA = 2 and RA = 8 give one fault each, and "Nowhere"
    // adds none. Third row: RW = 6 gives 6 & 6 = 6, not 4, so nothing counts, while DA = 3 still
    // matches because 3 & 2 = 2.
    const Case cases[] = {
        // The mask-0 warning always counts.
        {{Valid(0), Valid(0), Valid(0), Valid(0)}, {1, 0, 0, 0}, "Warning: (1 - 0)", "Fault:"},
        {{Valid(1), Valid(4), Valid(2), Valid(8)}, {2, 1, 1, 1}, "Warning: (2 - 1)", "Fault: (1 - 1)"},
        {{Valid(0), Valid(6), Valid(3), Valid(0)}, {1, 0, 1, 0}, "Warning: (1 - 0)", "Fault: (1 - 0)"},
        // An unreadable word counts nothing.
        {{Unreadable(), Valid(4), Unreadable(), Valid(0)}, {0, 1, 0, 0}, "Warning: (0 - 1)", "Fault:"},
    };
    for (const Case& c : cases) {
        const ErrorCounts n = CountErrors(defs, kNames, c.words);
        EXPECT_EQ(n.dynamicWarnings, c.counts.dynamicWarnings);
        EXPECT_EQ(n.retentiveWarnings, c.counts.retentiveWarnings);
        EXPECT_EQ(n.dynamicFaults, c.counts.dynamicFaults);
        EXPECT_EQ(n.retentiveFaults, c.counts.retentiveFaults);
        EXPECT_EQ(WarningLabel(n), c.warning);
        // With both fault counts at zero the label is the bare "Fault:", without brackets.
        EXPECT_EQ(FaultLabel(n), c.fault);
    }
}

TEST(StatusPanel, DigitalLeds) {
    // The state of a point sits in the upper half of the word, at bit 16 + point; point 3 is bit
    // 19.
    const uint32_t bit3 = 1u << (16 + 3);
    struct Case {
        CellView inputs;
        int point;
        uint32_t disabled;
        int slot;
    };
    // The disabled mask, unlike the state word, is indexed from bit 0, so point 3 is 1 << 3 there.
    // A disabled input still shows its state, bright for on and pale for off. The last case sets
    // bit 3 of the state word, which is in the lower half and must not light the point.
    for (const Case& c : {Case{Valid(bit3), 3, 0, kLedGreen}, Case{Valid(0), 3, 0, kLedOff},
                          Case{Valid(bit3), 3, 1u << 3, kLedBright}, Case{Valid(0), 3, 1u << 3, kLedPale},
                          Case{Valid(bit3), 2, 0, kLedOff}, Case{Unreadable(), 3, 0, kLedUnknown},
                          Case{Valid(1u << 3), 3, 0, kLedOff}}) {
        EXPECT_EQ(InputLed(c.inputs, c.point, c.disabled), c.slot) << c.point;
    }
    EXPECT_EQ(OutputLed(Valid(1u << 16), 0), kLedRed);
    EXPECT_EQ(OutputLed(Valid(1u << 16), 1), kLedOff);
    // An unreadable output yields no slot at all, where an input yields kLedUnknown; callers must
    // test the optional before using it.
    EXPECT_FALSE(OutputLed(Unreadable(), 0).has_value());
    // Toggling flips just the bit of that point, so a second toggle restores the word. Point 15 is
    // the top bit, 16 + 15 = 31, hence the unsigned constants.
    EXPECT_EQ(ToggledOutputs(0, 15), 1u << 31);
    EXPECT_EQ(ToggledOutputs(1u << 31, 15), 0u);
}

TEST(StatusPanel, AnalogScalingAndTheInverseWrite) {
    struct Case {
        AnalogScaling scaling;
        bool valid;
        int decimals;
        double displayMin, displayMax;
        uint32_t raw;
        const char* text;
    };
    // "D" divides: 250 / 100 is "2.50", and the limits -1000 and 1000 become -10 and 10. "M"
    // multiplies: 7 * 2 is "14". "X" maps the raw range linearly onto the display range, so 4095,
    // the top of 0 to 4095, shows as "10.0". The rejected scales are a zero divisor, a zero
    // factor, which no write could invert, and a raw range of no width (50 to 50).
    const Case cases[] = {
        {{"D", 100, -1000, 1000, "", 0}, true, 2, -10.0, 10.0, 250, "2.50"},
        {{"M", 2, 0, 100, "", 0}, true, 0, 0, 200, 7, "14"},
        // A multiplying scale below 1 shows its digits (never a negative count).
        {{"M", 0.01, 0, 1000, "", 0}, true, 2, 0, 10, 123, "1.23"},
        {{"X", 1, 0, 4095, "-10.0", 10.0}, true, 1, -10.0, 10.0, 4095, "10.0"},
        // Scales that can't be shown.
        {{"D", 0, 0, 100, "", 0}, false, 0, 0, 0, 0, ""},
        {{"M", 0, 0, 100, "", 0}, false, 0, 0, 0, 0, ""},
        {{"X", 1, 50, 50, "0", 10.0}, false, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaling.scaleType + " " + std::to_string(c.scaling.scale));
        AnalogView v = BuildAnalogView("AnalogInput0", c.scaling);
        EXPECT_EQ(v.valid, c.valid);
        EXPECT_GE(v.decimals, 0);
        v.writable = true;
        v.isSigned = true;
        // An invalid view formats to nothing and refuses a write even though it was marked
        // writable above.
        if (!c.valid) {
            EXPECT_EQ(FormatAnalogValue(v, 5), "");
            EXPECT_FALSE(AnalogRawFromText(v, "1").has_value());
            continue;
        }
        EXPECT_EQ(v.decimals, c.decimals);
        EXPECT_DOUBLE_EQ(v.displayMin, c.displayMin);
        EXPECT_DOUBLE_EQ(v.displayMax, c.displayMax);
        EXPECT_EQ(FormatAnalogValue(v, c.raw), c.text);
    }
    AnalogView v = BuildAnalogView("AnalogInput0", {"D", 100, -1000, 1000, "", 0});
    v.isSigned = true;
    EXPECT_FALSE(AnalogRawFromText(v, "1.0").has_value());  // not writable
    v.writable = true;
    struct Write {
        const char* text;
        std::optional<int32_t> raw;
    };
    // The write inverts the display scale, rounds and then limits to the raw range. "0.005" is 0.5
    // raw and rounds away from zero to 1, "-0.004" is -0.4 and becomes 0, and "99" is 9900, held
    // at 1000. Text that is not wholly a number gives no value, so "1.5x" is not taken as 1.5.
    for (const Write& w :
         {Write{"2.5", 250}, Write{"0.005", 1}, Write{"-0.005", -1}, Write{"-0.004", 0}, Write{"99", 1000},
          Write{"-99", -1000}, Write{"abc", std::nullopt}, Write{"1.5x", std::nullopt}}) {
        EXPECT_EQ(AnalogRawFromText(v, w.text), w.raw) << w.text;
    }
    // Sizes and signs of the raw value.
    AnalogView small = BuildAnalogView("A", {"M", 1, -128, 127, "", 0});
    // One byte is used: 0xFF reads as -1 when signed. Unsigned, 0x1FF loses its upper bits and
    // gives 255, which is above the view's maximum of 127, so reading does not limit the value as
    // writing does.
    small.size = 1;
    small.isSigned = true;
    EXPECT_EQ(FormatAnalogValue(small, 0xFF), "-1");
    small.isSigned = false;
    EXPECT_EQ(AnalogRaw(small, 0x1FF), 255);
}

TEST(StatusPanel, ShowVariablesShareCellsAndSlots) {
    // "ActualPosition" is not passed in, so it comes from the family's own cells; the three names
    // passed are added to them. For a supply, the second argument adds the cells of the second
    // channel.
    const auto servo = PanelCellNames(DriveFamily::Servo, false, "statusword", "ActualVelocity", "Inputs");
    EXPECT_EQ(servo.count("ActualPosition"), 1u);
    EXPECT_EQ(servo.count("statusword"), 1u);
    EXPECT_EQ(servo.count("CurrentActual"), 0u);
    EXPECT_EQ(PanelCellNames(DriveFamily::Supply, false, "", "", "").count("i_rms_1"), 0u);
    EXPECT_EQ(PanelCellNames(DriveFamily::Supply, true, "", "", "").count("i_rms_1"), 1u);
    EXPECT_EQ(PanelCellNames(DriveFamily::Xul, false, "", "", "").count("Fout"), 1u);

    ShowVariableSlots slots;
    slots.names = {"Current", "Current", "Voltage", ""};
    EXPECT_FALSE(slots.LastUser(0));  // the other combo still shows it
    EXPECT_TRUE(slots.LastUser(2));
    // An empty slot uses no variable, so it is never the last user of one.
    EXPECT_FALSE(slots.LastUser(3));
}

TEST(StatusPanel, BrakeGroupFollowsBrakeType) {
    // The third argument tells whether the group is there already, so an action is returned only
    // when presence and brake type disagree. Type 0 means no group. An unreadable type or a false
    // first argument changes nothing.
    EXPECT_EQ(BrakeGroupAction(true, Valid(0), true), BrakeAction::Remove);
    EXPECT_EQ(BrakeGroupAction(true, Valid(0), false), BrakeAction::None);
    EXPECT_EQ(BrakeGroupAction(true, Valid(2), false), BrakeAction::Add);
    EXPECT_EQ(BrakeGroupAction(true, Valid(2), true), BrakeAction::None);
    EXPECT_EQ(BrakeGroupAction(true, Unreadable(), false), BrakeAction::None);
    EXPECT_EQ(BrakeGroupAction(false, Valid(2), false), BrakeAction::None);
    // The sense is inverted: 0 lights the LED and 1 turns it off.
    EXPECT_EQ(BrakeLed(Valid(0)), kLedRed);
    EXPECT_EQ(BrakeLed(Valid(1)), kLedOff);
    EXPECT_EQ(BrakeLed(Unreadable()), kLedUnknown);
}

TEST(StatusPanel, FamilyLayouts) {
    struct Case {
        DriveFamily family;
        bool twoChannels;
        std::vector<int> shown, hidden;
        std::map<int, std::string> captions;
    };
    // The lists are samples, not the full layouts. The two supply rows differ in the channel flag,
    // which decides whether the second channel's fields, such as IDC_SUPPLY_AVG1, are shown.
    const Case cases[] = {
        {DriveFamily::Servo,
         false,
         {IDC_MAIN_POSITION, IDC_MAIN_BRAKE_BUTTON, IDC_MAIN_STATE},
         {IDC_SUPPLY_HVDC, IDC_MAIN_XUL_PICTURE},
         {{IDC_MAIN_LOOP_LABEL, "Mode:"}}},
        {DriveFamily::Kwz,
         false,
         {IDC_MAIN_STATE},
         {IDC_MAIN_POSITION, IDC_MAIN_BRAKE_BUTTON, IDC_MAIN_ENABLE_BUTTON},
         {{IDC_MAIN_STATE_LABEL, "Status:"}}},
        {DriveFamily::Xul,
         false,
         {IDC_MAIN_XUL_PICTURE, IDC_SUPPLY_AVG, IDC_SUPPLY_AVG1, IDC_MAIN_ENABLE_BUTTON},
         {IDC_MAIN_POSITION, IDC_MAIN_BRAKE_LED, IDC_SUPPLY_HVDC},
         {{IDC_MAIN_ENABLE_LABEL, "Xul enable:"},
          {IDC_SUPPLY_AVG_LABEL, "VoutRms:"},
          {IDC_SUPPLY_RMS_LABEL, "Vaux:"},
          {IDC_SUPPLY_UNIT_FIRST + 4, "Hz"}}},
        {DriveFamily::Supply,
         false,
         {IDC_SUPPLY_HVDC, IDC_SUPPLY_LOCK, IDC_MAIN_SUPPLY_PICTURE},
         {IDC_SUPPLY_AVG1, IDC_SUPPLY_RMS2, IDC_MAIN_POSITION, IDC_MAIN_STATE},
         {}},
        {DriveFamily::Supply,
         true,
         {IDC_SUPPLY_HVDC, IDC_SUPPLY_AVG1, IDC_SUPPLY_RMS2},
         {IDC_MAIN_ENABLE_LED},
         {}},
    };
    for (const Case& c : cases) {
        const PanelLayout layout = FamilyLayout(c.family, c.twoChannels, "Mode:");
        for (int id : c.shown) {
            // A hidden control must have an entry that says false; being absent from the map is a
            // failure too. The assertion also keeps at() from throwing on a missing id.
            ASSERT_EQ(layout.shown.count(id), 1u) << id;
            EXPECT_TRUE(layout.shown.at(id)) << id;
        }
        for (int id : c.hidden) {
            ASSERT_EQ(layout.shown.count(id), 1u) << id;
            EXPECT_FALSE(layout.shown.at(id)) << id;
        }
        for (const auto& [id, caption] : c.captions) EXPECT_EQ(layout.captions.at(id), caption);
    }
    // The first flag selects the supply and the second Kwz; with both false the family code
    // separates Xul from servo.
    EXPECT_EQ(FamilyOf(true, false, 10), DriveFamily::Supply);
    EXPECT_EQ(FamilyOf(false, true, 0), DriveFamily::Kwz);
    EXPECT_EQ(FamilyOf(false, false, kXulFamilyCode), DriveFamily::Xul);
    EXPECT_EQ(FamilyOf(false, false, 1), DriveFamily::Servo);
}

TEST(StatusPanel, FirstReadChecksTheExecuteCodeAndUntouchedSlots) {
    // The first argument is the result of the group, the second that of the single item. The
    // result is 0 for a valid read, 1 for an item the drive does not have and 2 for a failed read.
    // Code -303 gives 1 even when the group failed.
    EXPECT_EQ(FirstReadStatus(0, 0), 0);
    EXPECT_EQ(FirstReadStatus(0, -30), 2);
    EXPECT_EQ(FirstReadStatus(0, kReadNotExecuted), 2);
    EXPECT_EQ(FirstReadStatus(0, -303), 1);  // the drive has no such item
    EXPECT_EQ(FirstReadStatus(-5, -303), 1);
    EXPECT_EQ(FirstReadStatus(-5, 0), 2);  // a group that failed leaves no read valid
    // Whole seconds are cut, not rounded: 1999 / 1000 shows "1".
    EXPECT_EQ(FaultLockSeconds(Valid(1999)), "1");
    EXPECT_EQ(SupplyTenths(Valid(123)), "12.3");
    EXPECT_EQ(PlcStateText(Valid(1)), "Running");
    EXPECT_EQ(PlcStateText(Valid(7)), "");
}

TEST(StartupScreen, QuestionsFromTheContentScaleAndTheWidth) {
    struct Case {
        double scale;
        int width;
        uint32_t large, small;
        std::vector<ScreenQuestion> ask;
        bool close;
    };
    // The limits are a scale above 1.0, already met at 1.25, and a width below 800: 800 asks
    // nothing. At 799 the remembered yes suppresses the question. A remembered no counts only
    // while its condition holds, so the last row, at scale 1.0, stays open; where it does hold,
    // the second question is dropped as well.
    const Case cases[] = {
        {1.0, 1280, kNotRemembered, kNotRemembered, {}, false},
        {1.0, 800, kNotRemembered, kNotRemembered, {}, false},
        {1.25, 1280, kNotRemembered, kNotRemembered, {ScreenQuestion::LargeFonts}, false},
        {2.0,
         640,
         kNotRemembered,
         kNotRemembered,
         {ScreenQuestion::LargeFonts, ScreenQuestion::SmallScreen},
         false},
        {1.0, 799, kNotRemembered, kRememberedYes, {}, false},
        // A remembered "no" closes at every start without asking.
        {2.0, 640, kRememberedNo, kNotRemembered, {}, true},
        {1.0, 1280, kRememberedNo, kNotRemembered, {}, false},
    };
    for (const Case& c : cases) {
        const ScreenCheck check = CheckScreen(c.scale, c.width, c.large, c.small);
        EXPECT_EQ(check.ask, c.ask) << c.scale << " " << c.width;
        EXPECT_EQ(check.closeAtOnce, c.close) << c.scale << " " << c.width;
    }
}

}  // namespace

TEST(StatusPanel, ShowVariableTextsAndIoLabels) {
    drive::CUnitConversion units;
    for (const char* key : {"PositionUnits", "VelocityUnits", "AccelerationUnits", "TorqueUnits"}) {
        // FormatValue takes the quantity as an index, so the key is mapped to 0 to 3 in the order
        // of the loop.
        const int quantity = std::string(key) == "PositionUnits"       ? 0
                             : std::string(key) == "VelocityUnits"     ? 1
                             : std::string(key) == "AccelerationUnits" ? 2
                                                                       : 3;
        std::string expected;
        units.FormatValue(quantity, expected, 1234.0);
        // The expected text comes from the same converter, so the decimals argument of 5 must have
        // no effect for these four units.
        EXPECT_EQ(ShowVariableText(units, key, 1234.0, 5), expected) << key;
    }
    EXPECT_EQ(ShowVariableText(units, "V", 12.345, 2), "12.35");  // "%.*f" for other units
    EXPECT_EQ(ShowVariableText(units, "", 7, 0), "7");
    // Point 6 of the early hardware 111 is the enable input; any other keeps its text.
    EXPECT_EQ(IoPointLabel(6, "General purpose", 0, 111), "Enable");
    // Each of these three calls changes one condition of the "Enable" case: the third argument,
    // the hardware number, then the point.
    EXPECT_EQ(IoPointLabel(6, "General purpose", 1, 111), "General purpose");
    EXPECT_EQ(IoPointLabel(6, "General purpose", 0, 12), "General purpose");
    EXPECT_EQ(IoPointLabel(5, "Home switch", 0, 111), "Home switch");
}

// The I/O points' columns: each as wide as its name where the row holds them all, else the room
// shared so that short names stay whole and long ones wrap, never under the width a name needs
// wrapped to the lines its row has.
TEST(StatusPanel, IoColumnsShareTheRowAndNamesWrapWithinTheirLines) {
    struct Case {
        const char* what;
        // Each pair is the least width, then the width of the whole name on one line.
        std::vector<IoColumnWidth> columns;
        int room;
        std::vector<int> pitches;
    };
    // Third case: the whole names need 260 and the room is 200, so wide columns are cut to a
    // common level L with L + L + 60 = 200, giving 70. Fourth case: the least widths already need
    // 170 and are kept, so the row exceeds its room of 100. Spare room is not handed out: the
    // first case uses 194 of 300.
    const Case cases[] = {
        {"all whole", {{50, 60}, {50, 50}, {50, 84}}, 300, {60, 50, 84}},
        {"whole fills the room exactly", {{50, 100}, {50, 100}}, 200, {100, 100}},
        {"one level: the short name whole", {{50, 100}, {50, 100}, {50, 60}}, 200, {70, 70, 60}},
        {"none under its least", {{80, 100}, {90, 120}}, 100, {80, 90}},
        {"a name that cannot wrap keeps its width", {{115, 115}, {50, 140}}, 200, {115, 85}},
        {"no points", {}, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(IoColumnPitches(c.columns, c.room), c.pitches) << c.what;

    struct Wrap {
        std::vector<int> words;
        int lines;
        int width;
    };
    // The space is 4 wide, so one line needs 58 + 4 + 30 + 4 + 45 = 141. On two lines, breaking
    // after the first word needs 30 + 4 + 45 = 79, and after the second 58 + 4 + 30 = 92; the
    // smaller one wins.
    const Wrap wraps[] = {
        {{58, 30, 45}, 1, 141},  // one line: the words and two spaces
        {{58, 30, 45}, 2, 79},   // "58" / "30 45": the narrowest of the two-line breaks
        {{58, 30, 45}, 3, 58},   // a word a line
        {{58, 30, 45}, 9, 58},   // never under its widest word
        {{58, 30, 45}, 0, 141},  // a row without room takes one line
        {{70}, 2, 70},          {{}, 2, 0},
    };
    for (const Wrap& w : wraps)
        EXPECT_EQ(WrappedWidth(w.words, 4, w.lines), w.width)
            << ::testing::PrintToString(w.words) << " in " << w.lines;
}
