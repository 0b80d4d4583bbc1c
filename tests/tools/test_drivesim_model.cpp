// The described simulated drive in simulated time: its description, CiA 402 states, faults, modes,
// live values and program area.
#include <cmath>

#include "tests/tools/DriveSimTestSupport.h"
#include "tools/drivesim/SimDescription.h"

namespace {

using drivesim::Refusal;
using drivesimtest::ModelTest;

// What the drive object, the main dialog and the capture read and write by name.
const char* const kUsedNames[] = {"controlword",
                                  "statusword",
                                  "ModeOfOperation",
                                  "ModeOfOperationDisplay",
                                  "TestEnableHw",
                                  "PhisicalDigitalInputStatus",
                                  "DigitalOutputStatus",
                                  "BrakeType",
                                  "BrakeStatus",
                                  "ActualPosition",
                                  "ActualVelocity",
                                  "VelocityUnit",
                                  "CurrentLoopType",
                                  "PositionResolution",
                                  "Polarity",
                                  "HoldCurrent",
                                  "PolePitch",
                                  "MotorType",
                                  "vm_StatusRunStop",
                                  "vm_CommandRunStop",
                                  "DriveDynamicWarning",
                                  "DriveWarning",
                                  "DriveDynamicAlarm",
                                  "DriveAlarm",
                                  "ModbusError",
                                  "SystemManagerCommand",
                                  "SystemManagerStatus",
                                  "SystemManagerError",
                                  "ResetWatchDogTimeOut",
                                  "SystemManagerEnableForcing",
                                  "GestEEprom",
                                  "EEpromCommandStatus",
                                  "device_type",
                                  "PE_enabling_key",
                                  "PE_user_program_ram_eeprom",
                                  "TuningRegulatorCommand",
                                  "EtcRegEEpromConfiguration",
                                  "EtcErrorRetentCommMsg",
                                  "rd_hw_rev",
                                  "EncResIndexValue",
                                  "UserDriveName",
                                  "ProductOrderCode",
                                  "enabling_key",
                                  "DiagHistoryMaxMsg",
                                  "System.Info.SerialNumber",
                                  "MotorGuid",
                                  "KP_IQ",
                                  "Estimated_Inertia",
                                  "DegaussTypeFilter",
                                  "Numero_Canali",
                                  "Indir_canale_1",
                                  "Indir_canale_4",
                                  "Logger_Scan_Time",
                                  "Trigger_Status",
                                  "MaxBufferDimension",
                                  "Prescaler_buffer",
                                  "Pretrigger_Value",
                                  "Cod_err_iniz_osc",
                                  "Dimensione_Buffer",
                                  "Trigger_value",
                                  "Pendenza_trigger",
                                  "Buffer_1",
                                  "Buffer_2",
                                  "Buffer_3",
                                  "Buffer_4",
                                  "offset",
                                  "RW_Abs",
                                  "RW_Global_AREA",
                                  "RW_Retain_AREA",
                                  "AnalogInput0",
                                  "AnalogInput3"};

TEST_F(ModelTest, DescriptionHoldsWhatTheProgramUses) {
    // Comparing with an empty list rather than testing for emptiness makes a failure print the
    // missing names.
    EXPECT_EQ(model.MissingNames(), std::vector<std::string>{});
    const drivesim::SimDescription& d = model.Description();
    for (const char* name : kUsedNames) {
        const drivesim::SimVariable* v = d.Find(name);
        ASSERT_NE(v, nullptr) << name;
        // A name must be reachable both ways, by Modbus register and by fieldbus key, since either
        // kind of connection may ask for it.
        EXPECT_TRUE(v->modbusAddress.has_value()) << name;
        EXPECT_TRUE(v->busKey.has_value()) << name;
    }
    EXPECT_EQ(d.identity.HardwareText(), "Hardware 12 v.1.0.0");
    EXPECT_EQ(d.identity.FirmwareText(), "Firmware 1234 v.2.3.1");
    for (const char* name : {"SYS_CV_EE_SAVE_USER", "SYS_CV_EE_RESTORE", "SYS_CV_STOP_PLC"})
        EXPECT_NE(d.FindCommand(name), nullptr) << name;
    // No watchdog attribute anywhere: the tuning range needs the refresh, nothing else does.
    EXPECT_TRUE(d.FindCommand("SYS_CV_TN_STIMATORE_J")->watchdog);
    // The end command lies outside the range that needs refreshing, so a client can send it once
    // and wait without feeding the watchdog.
    EXPECT_FALSE(d.FindCommand("SYS_CV_TUNING_MOVE_END")->watchdog);
    EXPECT_EQ(d.FindCommand("SYS_CV_TN_MANUAL_VELOCITY")->waitStatus, 1500u);
}

// Each text is broken in one place and must be refused with its own message. The duplicate name
// and bad address cases have no ClientList, which shows that these item errors are reported before
// the missing client data.
TEST(SimDescription, RefusesWhatItCannotServe) {
    // Opens the DEVICE element without closing it, so that each case can append its dictionary and
    // end tag. In the shared register case, 'a' has four bytes at register 10 and so takes
    // registers 10 and 11, where 'b' begins.
    const std::string head = "<DEVICE hw=\"5\"><Identity><Product code=\"7\"/></Identity>";
    const std::string data = "<ClientList><Client><Data/></Client></ClientList>";
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"<NOTDEVICE/>", "the root element is not DEVICE"},
        {"<DEVICE hw=\"5\"/>", "no Identity element"},
        {head + "</DEVICE>", "no DICTIONARY element"},
        {head +
             "<DICTIONARY><ITEM name=\"a\" modbusaddress=\"10\" size=\"4\"/><ITEM name=\"b\" "
             "modbusaddress=\"11\" size=\"2\"/></DICTIONARY>" +
             data + "</DEVICE>",
         "'b' and 'a' share register 11"},
        {head +
             "<DICTIONARY><ITEM name=\"a\" size=\"2\"/><ITEM name=\"a\" size=\"2\"/></DICTIONARY></DEVICE>",
         "variable 'a' described twice"},
        {head + "<DICTIONARY><ITEM name=\"a\" fieldbusaddress=\"0x60.zz\" size=\"2\"/></DICTIONARY></DEVICE>",
         "bad fieldbus address of 'a'"},
        {head + "<DICTIONARY><ITEM name=\"a\" size=\"2\"/></DICTIONARY></DEVICE>",
         "no ClientList\\Client\\Data element"},
        {head + "<DICTIONARY><ITEM name=\"Buffer_1\" size=\"4\" modbusaddress=\"5\"/></DICTIONARY>" + data +
             "</DEVICE>",
         "'Buffer_1' must be a domain (size 0)"},
    };
    for (const Case& c : cases) {
        drivesim::SimDriveModel model;
        std::string error;
        EXPECT_FALSE(model.LoadText(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The enable sequence of the drive object from every state, one controlword at a time.
TEST_F(ModelTest, EnableFromEveryState) {
    // States are numbered 0 not ready, 1 switch on disabled, 2 ready to switch on, 3 switched on,
    // 4 operation enabled, 5 quick stop, 6 fault reaction, 7 fault. From state 2, word 7 leads to
    // 3 and word 15 to 4; from 5, word 0 first falls back to 1.
    struct Case {
        int from;
        std::vector<int> words;
        int reached;
    } cases[] = {
        {0, {0, 6, 7, 15}, 4},  // not ready: the drive gets ready by itself first
        {1, {6, 7, 15}, 4},    {2, {7, 15}, 4},       {3, {15}, 4}, {4, {}, 4},
        {5, {0, 6, 7, 15}, 4}, {7, {0, 6, 7, 15}, 7},  // a fault needs a reset
    };
    for (const Case& c : cases) {
        // A new drive for each case, on the fixture's clock, so no state carries over and
        // advancing that clock moves this drive too.
        drivesim::SimDriveModel drive{clock};
        ASSERT_TRUE(drive.Load(drivesimtest::DescriptionPath(), &error)) << error;
        ASSERT_TRUE(drive.ApplySwitch("state=" + std::to_string(c.from), &error)) << error;
        EXPECT_EQ(static_cast<int>(drive.State()), c.from);
        // Gives a drive that starts in state 0 time to reach state 1 before the first word. The
        // other starting states must last through this wait.
        clock.Advance(200);
        for (int word : c.words) {
            EXPECT_EQ(drive.WriteValue("controlword", word), Refusal::None);
            clock.Advance(10);
        }
        EXPECT_EQ(static_cast<int>(drive.State()), c.reached) << "from " << c.from;
        // The statusword must agree with the state number, so a client that sees nothing but the
        // word reaches the same conclusion as the test.
        EXPECT_EQ(drive.ReadValue("statusword"),
                  drivesim::cia402::Statusword(static_cast<drivesim::cia402::State>(c.reached), false));
    }
}

TEST_F(ModelTest, HardwareEnableAndStuckState) {
    Apply("no-hw-enable");
    EXPECT_EQ(Value("TestEnableHw"), 0);
    // Bit 22 of the digital inputs mirrors the hardware enable, so both views must show it
    // missing.
    EXPECT_EQ(Value("PhisicalDigitalInputStatus") & (1 << 22), 0);
    for (int word : {6, 7, 15}) model.WriteValue("controlword", word);
    // Words 6 and 7 still work without the hardware enable; the last step to operation enabled is
    // what it blocks.
    EXPECT_EQ(State(), 3);

    drivesim::SimDriveModel stuck{clock};
    ASSERT_TRUE(stuck.Load(drivesimtest::DescriptionPath(), &error));
    // The order matters: the drive is first put in state 4 and then frozen there.
    ASSERT_TRUE(stuck.ApplySwitch("state=4", &error) && stuck.ApplySwitch("stuck-state", &error)) << error;
    EXPECT_EQ(stuck.ReadValue("PhisicalDigitalInputStatus").value_or(0) & (1 << 22), 1 << 22);
    // The write is accepted although it has no effect, so a client notices the stuck state by
    // reading the status, not from a refusal.
    EXPECT_EQ(stuck.WriteValue("controlword", 0), Refusal::None);
    clock.Advance(3000);
    EXPECT_EQ(stuck.State(), drivesim::cia402::kOperationEnabled);
}

TEST_F(ModelTest, FaultsLatchUntilResetAndActiveCausesStay) {
    for (int word : {6, 7, 15}) model.WriteValue("controlword", word);
    ASSERT_EQ(State(), 4);
    // The flag says whether the cause stays. With false the fault still latches, so DriveAlarm
    // holds 0x20 while DriveDynamicAlarm is already 0.
    model.RaiseFault(0x20, false);
    EXPECT_EQ(State(), 6);
    // The fault reaction lasts 50 ms: at 49 ms the drive is still in state 6, one more millisecond
    // takes it to 7.
    Wait(49);
    EXPECT_EQ(State(), 6);
    Wait(1);
    EXPECT_EQ(State(), 7);
    EXPECT_EQ(Value("DriveAlarm"), 0x20);
    EXPECT_EQ(Value("DriveDynamicAlarm"), 0);
    model.WriteValue("controlword", 15);  // no enabling out of a fault
    EXPECT_EQ(State(), 7);
    // Bit 7 of the controlword is the fault reset. It goes from 0 in word 15 to 1 here, and the
    // reset also clears the retained alarm.
    model.WriteValue("controlword", 0x80);
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(Value("DriveAlarm"), 0);

    model.RaiseFault(0x01, true);
    Wait(100);
    // CiA 402 resets on the rising edge of bit 7, so the word goes back to 0 before each new 0x80.
    model.WriteValue("controlword", 0);
    model.WriteValue("controlword", 0x80);
    EXPECT_EQ(State(), 7) << "the cause is still there";
    EXPECT_EQ(Value("DriveAlarm"), 1);
    EXPECT_EQ(Value("DriveDynamicAlarm"), 1);
    // Removing the cause does not leave the fault state by itself; the reset that follows does
    // that.
    model.ClearFaultCause(1);
    model.WriteValue("controlword", 0);
    model.WriteValue("controlword", 0x80);
    EXPECT_EQ(State(), 1);

    model.RaiseWarning(4, true);
    // In the statusword 0x80 is the warning bit, unrelated to the controlword's reset bit of the
    // same value. It follows the active warning, while DriveWarning retains it.
    EXPECT_NE(Value("statusword") & 0x80, 0);
    EXPECT_EQ(Value("DriveWarning"), 4);
    model.ClearWarningCause(4);
    EXPECT_EQ(Value("statusword") & 0x80, 0);
    EXPECT_EQ(Value("DriveWarning"), 4) << "kept until a reset";
    // The reset clears retained warnings too, even though the drive is in state 1 and has no fault
    // to leave.
    model.WriteValue("controlword", 0);
    model.WriteValue("controlword", 0x80);
    EXPECT_EQ(Value("DriveWarning"), 0);
}

TEST_F(ModelTest, ModeDisplayFollowsTheMode) {
    EXPECT_EQ(Value("ModeOfOperationDisplay"), 1);
    EXPECT_EQ(model.WriteValue("ModeOfOperation", 3), Refusal::None);
    // The display takes over a new mode after 50 ms, so a client that switches modes has to poll
    // it rather than trust the write.
    Wait(49);
    EXPECT_EQ(Value("ModeOfOperationDisplay"), 1);
    Wait(1);
    EXPECT_EQ(Value("ModeOfOperationDisplay"), 3);
    EXPECT_EQ(model.WriteValue("ModeOfOperation", -127), Refusal::None);
    Wait(50);
    EXPECT_EQ(Value("ModeOfOperationDisplay"), -127);
    EXPECT_EQ(model.WriteValue("ModeOfOperation", 7), Refusal::Range);  // not offered
    // A refused write leaves its reason here; 3 is the Modbus exception for an illegal data value.
    EXPECT_EQ(Value("ModbusError"), 3);
    // The mode is one signed byte: -127 is 256 - 127 = 129, or 0x81. This also shows that the
    // refused mode did not reach the display.
    EXPECT_EQ(model.Read("ModeOfOperationDisplay").bytes, std::vector<uint8_t>{0x81});

    Apply("mode-stuck");
    // The write succeeds and the mode itself reads back as 1, but the display keeps -127 however
    // long a client waits.
    EXPECT_EQ(model.WriteValue("ModeOfOperation", 1), Refusal::None);
    Wait(5000);
    EXPECT_EQ(Value("ModeOfOperationDisplay"), -127);
    EXPECT_EQ(Value("ModeOfOperation"), 1);
}

TEST_F(ModelTest, AccessRefusals) {
    EXPECT_EQ(model.WriteValue("statusword", 1), Refusal::ReadOnly);
    EXPECT_EQ(model.Read("ResetWatchDogTimeOut").refusal, Refusal::WriteOnly);
    EXPECT_EQ(model.WriteValue("NoSuchName", 1), Refusal::NoObject);
    // The variable holds 100 bytes, so 101 are refused rather than cut short.
    EXPECT_EQ(model.Write("UserDriveName", std::vector<uint8_t>(101, 'x')), Refusal::Length);
    EXPECT_EQ(Value("ModbusError"), 7);
    EXPECT_EQ(model.Write("UserDriveName", {'A', 'x', 'i', 's'}), Refusal::None);
    const auto name = model.Read("UserDriveName").bytes;
    ASSERT_EQ(name.size(), 100u);
    // A shorter write is padded with zeros to the full 100 bytes. The explicit length 5 keeps the
    // terminating zero in the comparison, which a plain literal would drop.
    EXPECT_EQ(std::string(name.begin(), name.begin() + 5), std::string("Axis\0", 5));
}

TEST_F(ModelTest, LiveValuesMove) {
    const int64_t a = Value("AnalogInput0"), v = Value("DcBusVoltage");
    Wait(250);
    EXPECT_NE(Value("AnalogInput0"), a);
    EXPECT_NEAR(static_cast<double>(v), 3250, 20);
    // Input 0 toggles every second, input 1 every two.
    const int64_t before = Value("PhisicalDigitalInputStatus");
    Wait(1000);
    // Input 0 is bit 16. XOR leaves the bits that changed, and one second holds exactly one toggle
    // whatever the phase at the start.
    EXPECT_EQ((Value("PhisicalDigitalInputStatus") ^ before) & 0x10000, 0x10000);

    // The motor moves only while operation is enabled and holds its position afterwards.
    EXPECT_EQ(Value("ActualVelocity"), 0);
    const int64_t start = Value("ActualPosition");
    for (int word : {6, 7, 15}) model.WriteValue("controlword", word);
    Wait(500);
    EXPECT_GT(Value("ActualVelocity"), 0);
    EXPECT_NE(Value("CurrentActual"), 0);
    const int64_t moved = Value("ActualPosition");
    EXPECT_GT(moved, start);
    // Word 7 takes the drive from operation enabled back to switched on. The position is read at
    // once, so any motion after that would show.
    model.WriteValue("controlword", 7);
    const int64_t held = Value("ActualPosition");
    Wait(500);
    EXPECT_EQ(Value("ActualPosition"), held);
    EXPECT_EQ(Value("ActualVelocity"), 0);
}

TEST_F(ModelTest, NoAnswerWindow) {
    // The numbers are start and length in milliseconds: silent from 1000 up to but not including
    // 1500, counted from here.
    Apply("no-answer=1000:500");
    EXPECT_TRUE(model.Answers());
    Wait(999);
    EXPECT_TRUE(model.Answers());
    Wait(1);
    EXPECT_FALSE(model.Answers());
    EXPECT_EQ(model.Read("statusword").refusal, Refusal::Silent);
    EXPECT_EQ(model.WriteValue("controlword", 6), Refusal::Silent);
    Wait(499);
    EXPECT_FALSE(model.Answers());
    Wait(1);
    EXPECT_TRUE(model.Answers());
    // Had the word 6 sent in the silence been taken, the state would be 2.
    EXPECT_EQ(State(), 1) << "nothing reached the drive while it was mute";
}

// Mid-upload: the second capture buffer's start is answered, what follows meets silence, once.
TEST_F(ModelTest, UploadSilenceBeginsWithTheSecondBuffer) {
    Apply("upload-silent=500");
    EXPECT_EQ(model.Read("Buffer_1").refusal, Refusal::None);
    EXPECT_TRUE(model.Answers());
    // This read starts the 500 ms of silence but still gets its own answer, so a client loses
    // contact after the transfer has begun.
    EXPECT_EQ(model.Read("Buffer_2").refusal, Refusal::None);
    EXPECT_FALSE(model.Answers());
    EXPECT_EQ(model.Read("Buffer_3").refusal, Refusal::Silent);
    Wait(499);
    EXPECT_FALSE(model.Answers());
    Wait(1);
    EXPECT_TRUE(model.Answers());
    // The same read that started the silence before now passes, because the switch was used up.
    EXPECT_EQ(model.Read("Buffer_2").refusal, Refusal::None);
    EXPECT_TRUE(model.Answers()) << "the silence comes once";
    Apply("upload-silent=500");
    EXPECT_EQ(model.Read("Buffer_2").refusal, Refusal::None);
    EXPECT_FALSE(model.Answers()) << "and again once given again";
}

// The second capture buffer's upload is refused once (the drive answers it), and again once given
// again.
TEST_F(ModelTest, UploadRefusalComesOnceWithTheSecondBuffer) {
    Apply("upload-refused");
    EXPECT_EQ(model.Read("Buffer_1").refusal, Refusal::None);
    // Unlike the silence, this is an actual reply, so the drive still answers and a repeated read
    // can succeed straight away. Which refusal it is stays open here.
    EXPECT_NE(model.Read("Buffer_2").refusal, Refusal::None);
    EXPECT_TRUE(model.Answers());
    EXPECT_EQ(model.Read("Buffer_2").refusal, Refusal::None);
    Apply("upload-refused");
    EXPECT_NE(model.Read("Buffer_2").refusal, Refusal::None);
}

TEST_F(ModelTest, ProgramAreas) {
    // The offset counts bytes and applies to whichever area is accessed next. At 16 the value is
    // stored lowest byte first as 78 56 34 12.
    EXPECT_EQ(model.WriteValue("offset", 16), Refusal::None);
    EXPECT_EQ(model.WriteValue("RW_Global_AREA", 0x12345678), Refusal::None);
    EXPECT_EQ(Value("RW_Global_AREA"), 0x12345678);
    EXPECT_EQ(Value("RW_Abs"), 0) << "each area is its own";
    EXPECT_EQ(model.WriteValue("offset", 17), Refusal::None);
    // Reading one byte further on gives 56 34 12 00, which is 0x00123456.
    EXPECT_EQ(Value("RW_Global_AREA"), 0x00123456);
    // An area has 0x10000 bytes, so the offset itself must stay at or below 0xFFFF.
    EXPECT_EQ(model.WriteValue("offset", 0x10000), Refusal::Range);
    // This offset is valid, but a four byte access from it would end at 0x10002, so the refusal
    // comes with the access and not with the offset.
    EXPECT_EQ(model.WriteValue("offset", 0xFFFE), Refusal::None);
    EXPECT_EQ(model.WriteValue("RW_Retain_AREA", 1), Refusal::Range);  // runs past the area
}

}  // namespace

// The state reads 0 for idle, 1 for armed once, 2 for latched and 3 for armed repetitively. The
// settings command is 0 to stop, 1 to arm once, 2 to arm repetitively and 3 to capture now.
TEST_F(ModelTest, CaptureUnitsLatchOnTheirTriggerInputsEdge) {
    // Unit A: position, velocity and current on the rising edge of digital input 1 (every 2 s).
    for (const auto& [name, value] : std::vector<std::pair<std::string, int64_t>>{
             {"CptAVar0", 1}, {"CptAVar1", 2}, {"CptAVar2", 0}, {"CptATriggerIn", 1}, {"CptATriggerEdge", 1}})
        ASSERT_EQ(model.WriteValue(name, value), Refusal::None) << name;
    // Shifts the checks 100 ms off the input's switching times: the unit is armed at 100 ms and
    // looked at after 1100 and 2100 ms, on either side of the edge at 2000.
    Wait(100);
    ASSERT_EQ(model.WriteValue("CptASettings", 1), Refusal::None);
    EXPECT_EQ(Value("CptAState"), 1);
    Wait(1000);  // input 1 rises at 2 s after the start
    EXPECT_EQ(Value("CptAState"), 1);
    Wait(1000);
    EXPECT_EQ(Value("CptAState"), 2);
    EXPECT_EQ(Value("CptAValue2"), 0);  // "None"
    // Capture now latches at once; stop idles the unit; an unknown command is refused.
    ASSERT_EQ(model.WriteValue("CptBSettings", 3), Refusal::None);
    EXPECT_EQ(Value("CptBState"), 2);
    // The unit can be armed again straight from the latched state, with no stop in between.
    ASSERT_EQ(model.WriteValue("CptBSettings", 2), Refusal::None);
    EXPECT_EQ(Value("CptBState"), 3);
    Wait(5000);
    EXPECT_EQ(Value("CptBState"), 3) << "repetitive stays armed";
    ASSERT_EQ(model.WriteValue("CptBSettings", 0), Refusal::None);
    EXPECT_EQ(Value("CptBState"), 0);
    EXPECT_EQ(model.WriteValue("CptASettings", 9), Refusal::Range);
}
