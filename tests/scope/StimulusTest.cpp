// The function generator commands of a system-manager drive's description: what is loaded, how a
// default shows in the user's unit, and how a typed value becomes a drive value.
#include <gtest/gtest.h>

#include <string>

#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "scope/Stimulus.h"

using namespace scope;

namespace {

constexpr const char* kDescription = R"(<Data>
<STIMULUS>
  <Parameters>
    <Par name="RefPosition" title="Distance" ua="PositionUnits"/>
    <Par name="RefTorque" title="Torque" ua="TorqueUnits"/>
    <Par name="RefCount" title="Count" ua="none" k="10" dec="0"/>
    <Par name="RefTime" title="Time" ua="s" k="10" dec="1"/>
    <Par name="RefZero" title="Broken" ua="none" k="0"/>
    <Par name="RefTwice" title="First" ua="none"/>
    <Par name="RefTwice" title="Second" ua="none" k="2"/>
  </Parameters>
  <References>
    <Ref title="Step" code="1"/>
    <Ref title="SineWave" code="0x2"/>
    <Ref title="SquareWave" code="3"/>
  </References>
  <Commands>
    <Cmd code="SYS_CV_TN_STIMULUS" title="Velocity stimulus">
      <References default="3">
        <Ref code="1">
          <Par name="RefPosition" default="rule0"/>
          <Par name="RefTorque" default="1000"/>
          <Par name="RefMissing" default="5"/>
        </Ref>
        <Ref code="9"/>
        <Ref code="3">
          <Par name="RefCount" default="25"/>
          <Par name="RefCount" default="-25"/>
          <Par name="RefTime" default="7"/>
          <Par name="RefZero" default="12"/>
          <Par name="RefTwice" default="8"/>
        </Ref>
      </References>
      <CHANNEL1 name="x"/>
    </Cmd>
    <Cmd code="SYS_CV_TN_OTHER" title="Other">
      <References default="42"><Ref code="2"/><Ref code="1"/></References>
    </Cmd>
    <Cmd code="SYS_CV_TN_NONE" title="No references"/>
    <Cmd code="SYS_CV_TN_UNDEFINED" title="Undefined"><References><Ref code="77"/></References></Cmd>
  </Commands>
</STIMULUS>
</Data>)";

class Stimulus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(doc.LoadXml(kDescription), 0);
        qd.CurrentSet().Named("PositionResolution").SetRead(10000);
        // A position unit of one revolution: the custom unit at 1 / resolution, two decimals.
        drive::CUnitConversion& units = qd.Units();
        units.SelectPositionUnit(drive::CUnitConversion::kCustomCode);
        units.Custom(0).factor = 0.0001;
        units.Custom(0).decimals = 2;
        units.SelectPositionUnit(drive::CUnitConversion::kCustomCode);
        units.SelectTorqueUnit(7, "");  // % of the rated current, one decimal
        // The drive's own units at the resolution: the factors every page converts by.
        units.ComputeFactors(0, 10000);
    }
    const CStimulus::StCommand& Command(size_t i) const { return *stimulus.Commands().at(i); }
    const StParam& Param(size_t command, size_t reference, size_t param) const {
        return *Command(command).references.at(reference)->params.at(param);
    }

    foundation::CXmlDocument doc;
    drive::CQd qd{0};
    CStimulus stimulus;
};

TEST_F(Stimulus, LoadsCommandsTheirReferencesAndParameters) {
    ASSERT_EQ(stimulus.Load(&doc.Root(), &qd), 4);
    EXPECT_EQ(stimulus.Parameters().size(), 7u);
    EXPECT_EQ(stimulus.References().size(), 3u);
    const CStimulus::StCommand& first = Command(0);
    EXPECT_EQ(first.code, "SYS_CV_TN_STIMULUS");
    EXPECT_EQ(first.title, "Velocity stimulus");
    // The undefined reference 9 is left out: the default 3 is the second kept.
    ASSERT_EQ(first.references.size(), 2u);
    EXPECT_EQ(first.references[0]->reference->title, "Step");
    EXPECT_EQ(first.references[1]->reference->code, 3);
    EXPECT_EQ(first.selected, 1);
    EXPECT_EQ(first.defaultIndex, 1);
    // The undefined parameter is left out of the step.
    ASSERT_EQ(first.references[0]->params.size(), 2u);
    EXPECT_EQ(Param(0, 0, 1).param->name, "RefTorque");
    // Hexadecimal code; a default matching none leaves the first selected.
    ASSERT_EQ(Command(1).references.size(), 2u);
    EXPECT_EQ(Command(1).references[0]->reference->title, "SineWave");
    EXPECT_EQ(Command(1).selected, 0);
    EXPECT_EQ(Command(1).defaultIndex, 0);
    // Loaded, with no reference to offer.
    EXPECT_TRUE(Command(2).references.empty());
    EXPECT_TRUE(Command(3).references.empty());
}

TEST_F(Stimulus, DefaultsShowInTheUsersUnits) {
    ASSERT_EQ(stimulus.Load(&doc.Root(), &qd), 4);
    struct Row {
        size_t reference, param;
        const char* value;
        const char* shown;
    };
    const Row rows[] = {
        {0, 0, "rule0", "1.00"},                      // one revolution
        {0, 1, "1000", "100.0"},                      // torque in tenths, then the unit (%IR, one decimal)
        {1, 0, "25", "3"},                            // k 10, no decimals: 2.5 half away from zero
        {1, 1, "-25", "-3"},     {1, 2, "7", "0.7"},  // k 10, one decimal
        {1, 3, "12", "12"},                           // k 0: unscaled
        {1, 4, "8", "4"},                             // the later definition of the name (k 2)
    };
    for (const Row& row : rows) {
        const StParam& p = Param(0, row.reference, row.param);
        EXPECT_EQ(p.valueText, row.value);
        EXPECT_EQ(p.displayText, row.shown) << row.value;
    }
    EXPECT_EQ(Param(0, 1, 4).param->title, "Second");

    // A changed unit: the display follows, the value text stays.
    qd.Units().Custom(0).factor = 0.001;
    qd.Units().ComputeFactors(0, 10000);
    StParam& position = *stimulus.Commands()[0]->references[0]->params[0];
    position.displayText = "typed";
    stimulus.FormatValue(position);
    EXPECT_EQ(position.displayText, "10.00");
    EXPECT_EQ(position.valueText, "rule0");
}

TEST_F(Stimulus, TypedValuesBecomeDriveValuesOrAreRefusedByName) {
    ASSERT_EQ(stimulus.Load(&doc.Root(), &qd), 4);
    const ParamSt& count = *Param(0, 1, 0).param;
    const ParamSt& time = *Param(0, 1, 2).param;
    const ParamSt& zero = *Param(0, 1, 3).param;
    const ParamSt& torque = *Param(0, 0, 1).param;
    const ParamSt& position = *Param(0, 0, 0).param;
    struct Row {
        const ParamSt* param;
        const char* text;
        int32_t raw;
    };
    const Row rows[] = {
        {&count, "7", 70},        {&count, "-7", -70},       {&time, "0.7", 7},  // 0.7 x 10, not 6
        {&torque, "100.0", 1000}, {&position, "1.5", 15000}, {&position, "-0.25", -2500},
    };
    for (const Row& row : rows) {
        const auto raw = stimulus.DriveValue(*row.param, row.text);
        ASSERT_TRUE(raw.has_value()) << row.text;
        EXPECT_EQ(*raw, row.raw) << row.text;
    }
    std::string why;
    EXPECT_FALSE(stimulus.DriveValue(count, "abc", &why));
    EXPECT_EQ(why, "Count: 'abc' is no number");
    EXPECT_FALSE(stimulus.DriveValue(zero, "12", &why));
    EXPECT_EQ(why, "Broken: its scale factor is 0");
    EXPECT_FALSE(stimulus.DriveValue(count, "1e12", &why));

    // The grid's form of a typed text.
    EXPECT_EQ(stimulus.NormalizedText(time, "1.26"), "1.3");
    EXPECT_EQ(stimulus.NormalizedText(count, "7.9"), "7");
    EXPECT_EQ(stimulus.NormalizedText(count, "abc"), std::nullopt);
}

TEST_F(Stimulus, NoStimulusNoCommandsAndAReloadStartsAfresh) {
    ASSERT_EQ(stimulus.Load(&doc.Root(), &qd), 4);
    foundation::CXmlDocument bare;
    ASSERT_EQ(bare.LoadXml("<Data><VARIABLES/></Data>"), 0);
    EXPECT_EQ(stimulus.Load(&bare.Root(), &qd), 0);
    EXPECT_TRUE(stimulus.Commands().empty());
    EXPECT_TRUE(stimulus.Parameters().empty());
    EXPECT_EQ(stimulus.Load(nullptr, &qd), 0);
    EXPECT_EQ(stimulus.Load(&doc.Root(), &qd), 4);
    stimulus.Clear();
    EXPECT_TRUE(stimulus.References().empty());
}

}  // namespace
