// The start of a capture: the checks before anything is written (as tables), and the set-up the
// simulated drive receives, in order, over Modbus TCP and the pseudo-terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "drive/Qd.h"
#include "platform/ui/Gui.h"
#include "scope/OscCapture.h"
#include "tests/support/DriveWindowFixture.h"

using namespace scope;
using windowtest::Route;

namespace {

// Builds a channel variable for the level conversion. Only unit, factor and the float flag vary;
// polarity keeps its default until a test sets it. The unit text also picks the conversion: "V"
// goes through the factor alone, while "VelocityUnits" and "AccelerationUnits" bring in the
// display inputs.
drive::ComboChannelsTypes Variable(const std::string& unit, double factor = 1.0, bool isFloat = false) {
    drive::ComboChannelsTypes v;
    v.title = "Signal";
    v.unitKey = unit;
    v.factor = factor;
    v.isFloat = isFloat;
    return v;
}

}  // namespace

TEST(OscCaptureStart, SamplesPerChannelShareTheBufferThreeAsFour) {
    // Three channels get 1200 / 4 = 300 samples, not 1200 / 3 = 400. The division is
    // whole-numbered, so 3 values for 4 channels give 0, and 0 channels give 0 too instead of
    // dividing by zero.
    struct Row {
        uint32_t maximum;
        int channels;
        int32_t samples;
    } rows[] = {{1200, 3, 300}, {1200, 4, 300}, {1024, 1, 1024}, {1024, 2, 512},
                {3, 4, 0},      {0, 1, 0},      {100, 0, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(SamplesPerChannel(r.maximum, r.channels), r.samples) << r.maximum << "/" << r.channels;
}

TEST(OscCaptureStart, TriggerLevelIsRefusedOrSaturatedNeverGuessed) {
    drive::CScopeDisplayInputs in;
    std::string why;
    // Text that is no number is refused, not read as 0.
    for (const char* text : {"", "abc", "1.5V", "1,5", "nan", "inf"}) {
        // Cleared for each text, so that a reason left by the one before cannot satisfy the search
        // below.
        why.clear();
        EXPECT_FALSE(RawTriggerLevel(text, false, Variable("V"), in, &why)) << text;
        EXPECT_NE(why.find("not a number"), std::string::npos) << text;
    }
    // A conversion that cannot be inverted is refused.
    EXPECT_FALSE(RawTriggerLevel("1", false, Variable("V", 0.0), in, &why));
    EXPECT_NE(why.find("cannot be converted"), std::string::npos);
    // With the display inputs at their defaults a torque level is refused as well.
    EXPECT_FALSE(RawTriggerLevel("1", false, Variable("TorqueUnits"), in, &why));
    drive::CScopeDisplayInputs zeroVelocity;
    // The velocity factor is a divisor in this direction (10 at 0.5 gives 20 below), so zero
    // leaves nothing to convert with.
    zeroVelocity.velocityFactor = 0.0;
    EXPECT_FALSE(RawTriggerLevel("1", false, Variable("VelocityUnits"), zeroVelocity, &why));
    // 32 bits saturate.
    EXPECT_EQ(*RawTriggerLevel("1e12", false, Variable("V"), in, nullptr),
              static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    // The result is the signed value's bit pattern held in a uint32_t, which is why the expected
    // limits are cast and the later rows cast back to int32_t.
    EXPECT_EQ(*RawTriggerLevel("-1e12", false, Variable("V"), in, nullptr),
              static_cast<uint32_t>(std::numeric_limits<int32_t>::min()));
    // Truncated toward zero, through the channel's factor; negated on request.
    EXPECT_EQ(static_cast<int32_t>(*RawTriggerLevel("2.5", false, Variable("V", 0.001), in, nullptr)), 2500);
    // Rounding down would give -2 here; cutting the fraction off gives -1.
    EXPECT_EQ(static_cast<int32_t>(*RawTriggerLevel("-1.9", false, Variable("V"), in, nullptr)), -1);
    // Blanks around the number are accepted, and the second argument asks for the negation: 3
    // becomes -3.
    EXPECT_EQ(static_cast<int32_t>(*RawTriggerLevel(" 3 ", true, Variable("V"), in, nullptr)), -3);
    // Units: the velocity's factor; the reversed polarity of a polarity-1 variable negates.
    drive::CScopeDisplayInputs units;
    // The display factors divide: 10 / 0.5 = 20 for the velocity and 10 / 0.25 = 40 for the
    // acceleration. Both stay positive under this polarity.
    units.velocityFactor = 0.5;
    units.accelerationFactor = 0.25;
    units.polarity = 0xC0;
    EXPECT_EQ(static_cast<int32_t>(*RawTriggerLevel("10", false, Variable("VelocityUnits"), units, nullptr)),
              20);
    EXPECT_EQ(
        static_cast<int32_t>(*RawTriggerLevel("10", false, Variable("AccelerationUnits"), units, nullptr)),
        40);
    // Same polarity inputs as above, but the variable's own polarity is now 1, and 7 comes out as
    // -7.
    drive::ComboChannelsTypes reversed = Variable("V");
    reversed.polarity = 1;
    EXPECT_EQ(static_cast<int32_t>(*RawTriggerLevel("7", false, reversed, units, nullptr)), -7);
    // A float variable gets the float's bits.
    const uint32_t bits = *RawTriggerLevel("1.5", false, Variable("degC", 1.0, true), in, nullptr);
    float f = 0;
    // The bits are copied, not converted: 1.5f is 0x3FC00000, and a numeric cast would yield
    // 1069547520.0 instead.
    std::memcpy(&f, &bits, sizeof f);
    EXPECT_FLOAT_EQ(f, 1.5f);
}

TEST(OscCaptureStart, ChecksBeforeAnythingIsWritten) {
    // A complete input that passes. Each later case copies it and spoils one field, so the result
    // can be put down to that field.
    CaptureStartInput ok;
    ok.usedChannels = 2;
    ok.prescaler = 2;
    ok.triggerVariable = Variable("V");
    ok.levelText = "1";
    EXPECT_EQ(CheckCaptureStart(ok, drive::CWatchThread::kStopped).code, kStartOk);
    // A capture that runs is only locked again.
    for (int state : {drive::CWatchThread::kStart, drive::CWatchThread::kRunning})
        EXPECT_TRUE(CheckCaptureStart(ok, state).alreadyRunning);
    CaptureStartInput none = ok;
    none.usedChannels = 0;
    EXPECT_EQ(CheckCaptureStart(none, 3).code, kStartNothingToCapture);
    EXPECT_EQ(CheckCaptureStart(none, 3).message, "Please choose at least one channel");
    CaptureStartInput noSampling = ok;
    // An empty optional stands for "nothing selected", which differs from a prescaler of 0.
    noSampling.prescaler.reset();
    EXPECT_EQ(CheckCaptureStart(noSampling, 3).code, kStartRefused);
    EXPECT_EQ(CheckCaptureStart(noSampling, 3).status, "Start Trigger: no sampling time selected");
    CaptureStartInput noTrigger = ok;
    noTrigger.triggerVariable.reset();
    EXPECT_EQ(CheckCaptureStart(noTrigger, 3).message, "Trigger not linked to a valid channel");
    CaptureStartInput badLevel = ok;
    // The level text is parsed at this stage already, so a bad one stops the start before the
    // drive is touched.
    badLevel.levelText = "x";
    EXPECT_EQ(CheckCaptureStart(badLevel, 3).code, kStartRefused);
}

// ---- against the simulated drive ----

class OscCaptureSim : public windowtest::DriveWindowFixture, public ::testing::WithParamInterface<Route> {
  protected:
    OscCaptureSim() : DriveWindowFixture("scope") {}

    // Channels by title (the drive's description), trigger on the first.
    void Channels(const std::vector<std::string>& titles, const std::string& mode) {
        // All four slots are set, the unused ones to an empty title, so no earlier choice stays in
        // them. AssignChannels comes last because it works on these choices.
        drive::osc_vars& s = Qd().Scope();
        for (int i = 0; i < 4; ++i)
            s.SetChannelVariable(i, i < static_cast<int>(titles.size()) ? titles[i] : "", true);
        s.triggerMode = mode;
        s.triggerChannel = 0;
        s.AssignChannels();
    }
    // Call it after Connect and Channels: the trigger variable is looked up in the drive's list,
    // and the capture order is taken as it stands at that moment.
    CaptureStartInput Input(int channels) {
        CaptureStartInput in;
        in.usedChannels = channels;
        in.prescaler = 2;
        in.preTrigger = "25";
        in.triggerVariable =
            Qd().Scope().variables[static_cast<size_t>(Qd().Scope().FindVariable("Analog input 0"))];
        in.levelText = "1.5";
        in.rising = false;
        in.single = true;
        in.order = Qd().Scope().CaptureOrder();
        return in;
    }
    // The writes of the page's set-up: those before the watch thread's own ones.
    std::vector<std::pair<std::string, int64_t>> SetUpWrites() {
        std::vector<std::pair<std::string, int64_t>> out;
        // Stops at the first write belonging to the watch thread, since how many of those have
        // arrived depends on timing. A write without a value is listed as -1, which matches no
        // expected entry.
        for (const drivesim::SimWrite& w : Model().Writes()) {
            if (w.name.rfind("Indir_canale", 0) == 0 || w.name == "Trigger_Status") break;
            out.emplace_back(w.name, w.value.value_or(-1));
        }
        return out;
    }
    // The check sees the capture state of this very moment, and its result is handed on, so a
    // running capture is recognised before any write.
    CaptureStart Start(const CaptureStartInput& in) {
        return RunCaptureStart(Qd(), in, CheckCaptureStart(in, Qd().Watch().CaptureState()));
    }
    void TearDown() override {
        // A test may end with its capture still going, so it is stopped while the base fixture's
        // connection still exists.
        StopCapture(Qd());
        DriveWindowFixture::TearDown();
    }
};

TEST_P(OscCaptureSim, ThreeChannelsShareTheBufferAsFourAndTheSetUpGoesInOrder) {
    ASSERT_TRUE(Connect(GetParam()));
    Model().Set("MaxBufferDimension", 1200);
    Channels({"Analog input 0", "Analog input 1", "DC bus voltage"}, "Auto");
    // Cleared after the channels are chosen, so that only the writes of the start are compared.
    Model().ClearWrites();
    const CaptureStart started = Start(Input(3));
    ASSERT_EQ(started.code, kStartOk) << started.status;
    EXPECT_EQ(started.samples, 300);
    // The level "1.5" arrives as 1500 through the variable's factor, and the falling edge as 0.
    // With a maximum of 1200 the buffer size is written as 0, although 300 samples are used.
    const std::vector<std::pair<std::string, int64_t>> expected{
        {"Numero_Canali", 3},     {"Dimensione_Buffer", 0}, {"Prescaler_buffer", 2},
        {"Pretrigger_Value", 25}, {"Trigger_value", 1500},  {"Pendenza_trigger", 0}};
    EXPECT_EQ(SetUpWrites(), expected);
    // The watch thread took the capture up, once: single shot.
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] {
            Qd().TakeCapture();
            return Qd().Scope().samplesPerChannel == 300 &&
                   Qd().Watch().CaptureState() == drive::CWatchThread::kStopped;
        },
        10000));
}

TEST_P(OscCaptureSim, AMaximumOf1024WritesTheSampleCount) {
    ASSERT_TRUE(Connect(GetParam()));
    Model().Set("MaxBufferDimension", 1024);
    Channels({"Analog input 0", "Analog input 1", "DC bus voltage", "Statusword"}, "Auto");
    Model().ClearWrites();
    const CaptureStart started = Start(Input(4));
    ASSERT_EQ(started.code, kStartOk) << started.status;
    ASSERT_GE(SetUpWrites().size(), 2u);
    // The second write is the buffer size. Here it carries the count itself, 1024 / 4 = 256, where
    // a maximum of 1200 gives 0.
    EXPECT_EQ(SetUpWrites()[1], (std::pair<std::string, int64_t>{"Dimensione_Buffer", 256}));
}

TEST_P(OscCaptureSim, ABufferWithoutOneSamplePerChannelIsRefusedWithNothingWritten) {
    ASSERT_TRUE(Connect(GetParam()));
    Model().Set("MaxBufferDimension", 3);
    Channels({"Analog input 0", "Analog input 1", "DC bus voltage", "Statusword"}, "Auto");
    Model().ClearWrites();
    const CaptureStart started = Start(Input(4));
    EXPECT_EQ(started.code, kStartNoMaximum);
    EXPECT_NE(started.status.find("MaxBufferDimension = 3"), std::string::npos) << started.status;
    EXPECT_TRUE(Model().Writes().empty());
    EXPECT_EQ(Qd().Watch().CaptureState(), drive::CWatchThread::kStopped);
}

TEST_P(OscCaptureSim, EachFailedWriteIsNamed) {
    ASSERT_TRUE(Connect(GetParam()));
    Channels({"Analog input 0"}, "Auto");
    struct Row {
        const char* refused;
        const char* status;
    };
    // Refusals add up: the last write of the queue is refused first, then each one before it too.
    const Row rows[] = {{"Pendenza_trigger", "Pendenza_trigger write error"},
                        {"Trigger_value", "Trigger value write error"},
                        {"Pretrigger_Value", "Pretrigger value write error"},
                        {"Prescaler_buffer", "Prescaler_buffer write error"},
                        {"Numero_Canali", "Numero_Canali write error"}};
    // The start reports the first write that fails. In the third row Pretrigger_Value,
    // Trigger_value and Pendenza_trigger are all refused, and the earliest is named. Run the other
    // way round, Numero_Canali would hide every later row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.refused);
        drivesim::SimSwitches switches;
        switches.refuseWrite = {r.refused};
        std::string error;
        ASSERT_TRUE(Model().Apply(switches, &error)) << error;
        const CaptureStart started = Start(Input(1));
        EXPECT_EQ(started.code, kStartWriteFailed);
        EXPECT_EQ(started.status, r.status);
        // The next row depends on this too: a capture left running would make its start return as
        // already running.
        EXPECT_EQ(Qd().Watch().CaptureState(), drive::CWatchThread::kStopped);
    }
    drivesim::SimSwitches none;
    std::string error;
    Model().Apply(none, &error);
}

TEST_P(OscCaptureSim, ARunningCaptureIsNotSetUpAgainAndStopEndsIt) {
    ASSERT_TRUE(Connect(GetParam()));
    Channels({"Analog input 0"}, "Normal");
    CaptureStartInput in = Input(1);
    // A level the signal never crosses: the capture waits for its trigger.
    in.levelText = "1000000";
    ASSERT_EQ(Start(in).code, kStartOk);
    // Waits for the running state, so the second start meets a capture that is really under way
    // and the first one's set-up writes are over before the list is cleared.
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] { return Qd().Watch().CaptureState() == drive::CWatchThread::kRunning; }, 5000));
    Model().ClearWrites();
    const CaptureStart again = Start(in);
    EXPECT_TRUE(again.alreadyRunning);
    EXPECT_TRUE(Model().Writes().empty());
    EXPECT_TRUE(StopCapture(Qd()));
    // Read without a wait: StopCapture is expected to return only when the capture has stopped.
    EXPECT_EQ(Qd().Watch().CaptureState(), drive::CWatchThread::kStopped);
}

// Runs each TEST_P once per route. The route name becomes part of the test name, so it must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Routes, OscCaptureSim, ::testing::Values(Route::Tcp, Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
