/*
 * Checks how a channel identifies a drive: the simulator's registers, texts or components go
 * through IdentifyNode into a record, a kind, a word-swap flag, a build number and the checker.
 * The typed tests run the same expectations over a serial and a TCP side, since both must report
 * alike. MakeLegacy and MakeNewer load the two sorts of drive, and IdentifyCall makes the call
 * with cleared outputs. Further tests cover what belongs to one side: the pause on the serial line
 * and the exceptions of the box.
 */
#include "ChannelSides.h"
#include "foundation/CompatChecker.h"

using namespace foundation;
using namespace transport;
using namespace transport_test;

namespace {

// A legacy drive: no version browse, codes and versions in fixed registers.
void MakeLegacy(drivesim::SimDrive& d, bool swapped) {
    // The vendor value that identification accepts; ForeignVendorIsRefused changes it to 6870 and
    // gets -304.
    d.SetRegister(33, 6871);
    // Identification reads this register, as the error text in DisconnectedUsbPort shows. It holds
    // 0xFFFF here and 1 in MakeNewer.
    d.SetRegister(250, 0xFFFF);
    d.SetRegister(900, swapped ? 1 : 0);
    // The halves 2 and 5 differ on purpose: read in the wrong order the code would be 0x00050002,
    // which is 327682 and not 131077.
    d.SetU32(21, 0x00020005, swapped);  // hardware code 131077
    // Written the same way for both word orders, and the firmware code must be 1234 in both.
    d.SetRegisters(34, {1234, 0});
    d.SetRegister(12, 3);    // hardware version
    d.SetRegister(15, 4);    // boot version
    d.SetRegister(31, 0);    // boot build
    d.SetRegister(18, 6);    // firmware version, bit 15 clear: a firmware identity
    d.SetRegister(170, 77);  // boot code
    d.SetRegister(32, 9);    // firmware build
    // Holds the pause on a serial line. Zero differs from the pause identification wants, so the
    // first identification has to write it.
    d.SetRegister(1101, 0);
}

// A newer drive describing itself with identity texts.
void MakeNewer(drivesim::SimDrive& d, bool withTexts) {
    d.SetRegister(33, 6871);
    d.SetRegister(250, 1);
    d.SetRegisters(251, {0, 0, 0});
    d.SetRegister(15, 0);
    d.SetRegister(1101, 0);
    if (withTexts) {
        drivesim::SimDomain hw, sw;
        // The numbers the tests expect are taken from these texts: code 1234, version 2 from the
        // start of 2.3.1, and build 7 from the end of beta7.
        const std::string hwText = "Hardware 12 v.1.0.0", swText = "Firmware 1234 v.2.3.1-beta7";
        hw.bytes.assign(hwText.begin(), hwText.end());
        sw.bytes.assign(swText.begin(), swText.end());
        d.SetDomain(110, hw);
        d.SetDomain(114, sw);
    }
    // The components carry the same hardware and firmware codes as the texts, so either source
    // leads to the same record. The boot code 77 appears only here.
    d.AddComponent({12, 1, 0, 0, 0, 0, {{1, 1}}});
    d.AddComponent({77, 5, 0, 0, 0, 0, {{1, 2}}});
    d.AddComponent({1234, 2, 3, 1, 0, 0, {{1, 3}}});
}

// One identification call and what it reports besides its code.
struct IdentifyCall {
    template <class Channel>
    int IdentifySlave(Channel& channel, uint8_t slave) {
        // Outputs are cleared before each call, so a value left by an earlier one cannot satisfy a
        // check. The slave is an input and must be set after the reset. The checker is kept from
        // call to call.
        record = NodeIdentRecord{};
        record.slave = slave;
        kind = 0;
        wordSwap = 0;
        build = 0;
        return channel.IdentifyNode(&checker, &record, &kind, &wordSwap, &build);
    }

    CCompatChecker checker;
    NodeIdentRecord record;
    uint32_t kind = 0;
    uint8_t wordSwap = 0;
    uint32_t build = 0;
};

// Side supplies the channel, its error owner and a Browse helper. It is declared after the
// simulator, so it is torn down first.
template <class Side>
class Identification : public ::testing::Test, protected IdentifyCall {
  protected:
    void SetUp() override {
        drive = &sim.AddDrive(3);
        ASSERT_TRUE(side.Start(sim, 1500));
    }
    int Identify() { return this->IdentifySlave(side.channel, 3); }

    drivesim::DriveSim sim;
    drivesim::SimDrive* drive = nullptr;
    Side side;
};

using Sides = ::testing::Types<RtuSide, TcpSide>;
TYPED_TEST_SUITE(Identification, Sides);

TYPED_TEST(Identification, LegacyDriveWithAndWithoutWordSwap) {
    for (bool swapped : {false, true}) {
        MakeLegacy(*this->drive, swapped);
        ASSERT_EQ(this->Identify(), 0) << this->side.owner.Text();
        EXPECT_EQ(this->wordSwap, swapped ? 1 : 0);
        EXPECT_EQ(this->record.hardwareCode, 0x00020005u) << swapped;
        EXPECT_EQ(this->record.firmwareCode, 1234u);
        EXPECT_EQ(this->record.firmwareVersion, 6u);
        EXPECT_EQ(this->kind, kIdentityKindFirmware);
        EXPECT_EQ(this->build, 9u);
        // A legacy drive leaves the checker without a device link; the newer drive below gives it
        // one.
        EXPECT_FALSE(this->checker.HasDeviceLink());
        EXPECT_EQ(this->checker.GetFirmwareIdentity().code, 1234);
        EXPECT_EQ(this->checker.GetBootIdentity().code, 77);
    }
    // Bit 15 of the firmware version: only a boot identity.
    this->drive->SetRegister(18, 0x8000);
    // The boot build becomes 2, unlike the firmware build 9, so the reported build shows which
    // register it came from. The version 4 comes from register 15.
    this->drive->SetRegister(31, 2);
    ASSERT_EQ(this->Identify(), 0);
    EXPECT_EQ(this->kind, kIdentityKindBoot);
    EXPECT_EQ(this->record.firmwareVersion, 4u);
    EXPECT_EQ(this->build, 2u);
}

TYPED_TEST(Identification, NewerDriveFromTextsAndFromBrowse) {
    MakeNewer(*this->drive, true);
    ASSERT_EQ(this->Identify(), 0) << this->side.owner.Text();
    EXPECT_EQ(this->record.hardwareCode, 12u);
    EXPECT_EQ(this->record.firmwareCode, 1234u);
    EXPECT_EQ(this->record.firmwareVersion, 2u);
    EXPECT_EQ(this->kind, kIdentityKindFirmware);
    EXPECT_EQ(this->build, 7u);
    EXPECT_TRUE(this->checker.HasDeviceLink());

    drivesim::DriveSim& sim = this->sim;
    drivesim::SimDrive& plain = sim.AddDrive(4);
    // Without the texts the same record has to come from the components alone.
    MakeNewer(plain, false);
    ASSERT_EQ(this->IdentifySlave(this->side.channel, 4), 0);
    EXPECT_EQ(this->record.hardwareCode, 12u);
    EXPECT_EQ(this->record.firmwareCode, 1234u);
    EXPECT_EQ(this->record.firmwareVersion, 2u);
    EXPECT_EQ(this->checker.GetBootIdentity().code, 77);
}

// The checker's refresh of a drive whose browse goes straight through the channel: a drive fallen
// silent is asked once, not once per description, though its drive object saw nothing unanswered.
TYPED_TEST(Identification, ARefreshOfASilentDriveEndsAtItsFirstUnansweredRequest) {
    // Answers each cell read with success, so the checker cannot learn from this object that the
    // drive has fallen silent; it has to notice that on the channel.
    struct AnsweringDriveObject : CCompatDrive {
        void PauseBackground() override {}
        void ResumeBackground() override {}
        int ReadCellU32(const std::string&, uint32_t& value) override {
            value = 99;
            return 0;
        }
    } driveObject;
    MakeNewer(*this->drive, false);
    ASSERT_EQ(this->Identify(), 0) << this->side.owner.Text();
    ASSERT_TRUE(this->checker.HasDeviceLink());
    ASSERT_EQ(this->checker.Refresh(&driveObject), "");
    ASSERT_EQ(this->checker.GetState(), CCompatChecker::kStateRefreshed);

    // Enough dropped replies to keep the drive silent until ClearFaults.
    this->sim.InjectFault({drivesim::Fault::DropReply, 0, 1000});
    // What one request left unanswered costs on the wire.
    std::string error;
    int noResponse = -1;
    uint64_t before = this->sim.RequestCount();
    // One request may be sent more than once when unanswered, and the two sides need not agree on
    // how often. The cost is therefore measured on a single browse rather than assumed to be 1.
    TypeParam::Browse(this->side.channel, error, 0, &noResponse);
    ASSERT_FALSE(error.empty());
    const uint64_t oneRequest = this->sim.RequestCount() - before;
    ASSERT_GE(oneRequest, 1u);

    before = this->sim.RequestCount();
    EXPECT_NE(this->checker.Refresh(&driveObject), "");
    // Going on to the next description would add its own unanswered requests and raise this count
    // above the measured one.
    EXPECT_EQ(this->sim.RequestCount() - before, oneRequest);
    EXPECT_NE(this->checker.GetState(), CCompatChecker::kStateRefreshed);

    // Answering again, the next refresh reads the whole tree.
    this->sim.ClearFaults();
    EXPECT_EQ(this->checker.Refresh(&driveObject), "");
    EXPECT_EQ(this->checker.GetFirmwareIdentity().code, 1234);
}

TYPED_TEST(Identification, ForeignVendorIsRefused) {
    MakeLegacy(*this->drive, false);
    this->drive->SetRegister(33, 6870);
    EXPECT_EQ(this->Identify(), -304);
    EXPECT_EQ(this->side.owner.Code(), -304);
    EXPECT_EQ(this->side.owner.Text(), "Node does not exist or unknown");
}

TEST(IdentificationSerial, PauseFollowsTheTimeout) {
    // 187 is 1500 / 8 rounded down. 200 / 8 would be 25, but 62 is expected, so the pause does not
    // simply shrink with the time-out.
    struct Case {
        uint32_t timeout;
        uint32_t pause;
    } cases[] = {{1500, 187}, {200, 62}};
    for (const Case& c : cases) {
        drivesim::DriveSim sim;
        drivesim::SimDrive& d = sim.AddDrive(3);
        MakeLegacy(d, false);
        RtuSide side;
        ASSERT_TRUE(side.Start(sim, c.timeout));
        IdentifyCall call;
        ASSERT_EQ(call.IdentifySlave(side.channel, 3), 0);
        EXPECT_EQ(side.channel.Pause(), c.pause);
        // The drive must hold the very pause the channel keeps, and it takes one write to get
        // there.
        EXPECT_EQ(d.Register(1101), c.pause);
        EXPECT_EQ(d.Stats().pauseWrites, 1);
        // The channel's own time-out is back after the identification.
        EXPECT_EQ(side.channel.ConfiguredTimeout(), c.timeout < 2 ? 2 : c.timeout);
        // A drive that already holds the pause is not written to.
        ASSERT_EQ(call.IdentifySlave(side.channel, 3), 0);
        EXPECT_EQ(d.Stats().pauseWrites, 1);
    }
}

TEST(IdentificationSerial, SilentNodeDoesNotExist) {
    drivesim::DriveSim sim;
    sim.AddDrive(1);
    RtuSide side;
    ASSERT_TRUE(side.Start(sim, 200));
    IdentifyCall call;
    // The call returns the serial channel's own code 126, while the owner is given -304 and the
    // general text.
    EXPECT_EQ(call.IdentifySlave(side.channel, 9), 126);
    EXPECT_EQ(side.owner.Code(), -304);
    EXPECT_EQ(side.owner.Text(), "Node does not exist or unknown");
}

TEST(IdentificationBox, DisconnectedUsbPort) {
    drivesim::DriveSim sim;
    MakeLegacy(sim.AddDrive(3), false);
    TcpSide side;
    ASSERT_TRUE(side.Start(sim, 500));
    // Exception 101, which is 0x65, is raised once and for unit 3 only. The call returns it
    // negated; the owner keeps code -304 but gets the text for the USB port.
    sim.InjectFault({drivesim::Fault::ExceptionCode, 101, 1, 3});
    IdentifyCall call;
    EXPECT_EQ(call.IdentifySlave(side.channel, 3), -101);
    EXPECT_EQ(side.owner.Code(), -304);
    EXPECT_EQ(side.owner.Text(), "Mirel: USB port disconnected");
    // The box time-out is put back afterwards.
    EXPECT_EQ(side.channel.Client()->timeout(), 500u);
    // A unit the box cannot reach: its exception text.
    EXPECT_EQ(call.IdentifySlave(side.channel, 8), -11);
    EXPECT_EQ(side.owner.Text(),
              "Modbus func. 3 register 250: error 0x0b (Gateway target device failed to respond)");
}

}  // namespace
