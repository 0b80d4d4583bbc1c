// The peer tool's torque monitor refresh in the configuration document it shares with the program.
#include <gtest/gtest.h>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "scope/TorqueMonitorSettings.h"

TEST(TorqueMonitorSettings, ReadsWhatIsThereAndMinusOneForTheRest) {
    foundation::CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<CONFIG><ANALOG_INPUT Address=\"0\"/>"
                          "<TORQUE_MONITOR UpdatedOn=\"0x2\" RefreshTime=\"40\"/></CONFIG>"),
              0);
    // Hexadecimal text is accepted ("0x2" reads as 2), and an attribute that is not there reads as
    // -1.
    scope::TorqueMonitorUpdate read;
    ASSERT_EQ(scope::ReadTorqueMonitorSettings(doc.Root(), read), scope::kTorqueMonitorFound);
    EXPECT_EQ(read.updatedOn, 2);
    EXPECT_EQ(read.refreshTime, 40);
    EXPECT_EQ(read.syncCounter, -1);

    // A -1 is written like any other value and does not mean "leave as it is": the refresh time
    // was 40 and reads back as -1. The sync counter had no attribute before and gets one here.
    ASSERT_EQ(scope::WriteTorqueMonitorSettings(doc.Root(), 3, -1, 12), scope::kTorqueMonitorFound);
    int32_t on = 0, time = 0, sync = 0;
    ASSERT_EQ(scope::ReadTorqueMonitorSettings(doc.Root(), on, time, sync), scope::kTorqueMonitorFound);
    EXPECT_EQ(on, 3);
    EXPECT_EQ(time, -1);
    EXPECT_EQ(sync, 12);
    EXPECT_EQ(doc.Root().FindNode("TORQUE_MONITOR")->GetAttribute("SyncCounter"), "12");
}

TEST(TorqueMonitorSettings, AMissingElementIsOneAndNothingIsMade) {
    foundation::CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<CONFIG><ANALOG_INPUT Address=\"0\"/></CONFIG>"), 0);
    // Starting values no file supplied: still 7 after the call, they show that a read without the
    // element leaves its outputs alone.
    int32_t on = 7, time = 7, sync = 7;
    EXPECT_EQ(scope::ReadTorqueMonitorSettings(doc.Root(), on, time, sync), scope::kNoTorqueMonitorElement);
    EXPECT_EQ(on, 7);
    EXPECT_EQ(scope::WriteTorqueMonitorSettings(doc.Root(), 1, 2, 3), scope::kNoTorqueMonitorElement);
    EXPECT_EQ(doc.Root().FindNode("TORQUE_MONITOR"), nullptr);
}
