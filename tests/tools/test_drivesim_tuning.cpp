// The tuning estimators of the described simulated drive: what each leaves when it ends, its end
// status, and the resonance estimator's frequency response, in simulated time.
#include <cstring>

#include "tests/tools/DriveSimTestSupport.h"

namespace {

using drivesim::Refusal;
using drivesimtest::ModelTest;

// The tests start commands by these numbers, while the fail and hang switches name them by text:
// SYS_CV_TN_STIMATORE_F acts on 1501.
constexpr int kResistanceInductance = 1002, kResonance = 1501, kFactoryLoop = 1006, kFactoryLoopTuning = 1503;
constexpr int kTuningMs = 3000;

class Estimators : public ModelTest {
  protected:
    // Runs the command to its end, refreshing the watchdog of those that have one.
    void Run(int command) {
        ASSERT_EQ(model.WriteValue("SystemManagerCommand", command), Refusal::None);
        // Three steps of 1000 ms cover kTuningMs. The refresh writes the number of the running
        // command, and its answer is left unchecked because commands without a watchdog pass
        // through here too.
        for (int i = 0; i < kTuningMs / 1000; ++i) {
            Wait(1000);
            model.WriteValue("ResetWatchDogTimeOut", command);
        }
        // The command variable reading 0 means the run has ended, not that it succeeded: the
        // failed estimator below also passes this check.
        ASSERT_EQ(Value("SystemManagerCommand"), 0);
    }
    // Puts each float together from four bytes, lowest first, so the result does not depend on the
    // host's byte order: 00 00 80 3F becomes 0x3F800000, which is 1.0. An empty answer gives an
    // empty vector.
    std::vector<float> Response() {
        const drivesim::SimDriveModel::Answer answer = model.Read("Estimator_UploadF");
        EXPECT_EQ(answer.refusal, Refusal::None);
        std::vector<float> samples(answer.bytes.size() / 4);
        for (size_t i = 0; i < samples.size(); ++i) {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(answer.bytes[i * 4 + b]) << (8 * b);
            std::memcpy(&samples[i], &bits, sizeof bits);
        }
        return samples;
    }
};

TEST_F(Estimators, ResistanceAndInductanceEstimatorLeavesItsResultsAndStatus1307) {
    Run(kResistanceInductance);
    EXPECT_EQ(Value("SystemManagerError"), 0);
    EXPECT_EQ(Value("SystemManagerStatus"), 1307);
    EXPECT_EQ(Value("EstimatedResistance"), 1234 + 24);
    EXPECT_EQ(Value("EstimatedInductanceNominalPQ"), 1254);
    EXPECT_EQ(Value("KCq_Reduction"), 950);
}

TEST_F(Estimators, ResonanceEstimatorGivesAFrequencyResponseWithItsPeakAtTheResonance) {
    EXPECT_TRUE(Response().empty()) << "no estimation yet";
    Run(kResonance);
    EXPECT_EQ(Value("SystemManagerStatus"), 1307);
    EXPECT_EQ(Value("Estimator_Sample"), 256);
    EXPECT_EQ(Value("Estimator_Resolution"), 2000);
    EXPECT_EQ(Value("Estimated_Resonance_Frequency"), 180);
    const std::vector<float> samples = Response();
    ASSERT_EQ(samples.size(), 256u);
    size_t peak = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] > samples[peak]) peak = i;
    // Sample i stands for the frequency 1 + 2i, so a resonance at 180 falls between samples 89
    // (179) and 90 (181). The tolerance of 2 accepts just these two.
    EXPECT_NEAR(1.0 + 2.0 * static_cast<double>(peak), 180.0, 2.0);
}

TEST_F(Estimators, ACountSetBeforehandIsKeptAndTheSwitchShortensTheResponse) {
    // Left alone, these two end up as 256 and 2000, as the test above shows; values set before the
    // run must survive it.
    ASSERT_TRUE(model.Set("Estimator_Sample", 128));
    ASSERT_TRUE(model.Set("Estimator_Resolution", 500));
    Apply("fft-samples=100");
    Run(kResonance);
    EXPECT_EQ(Value("Estimator_Sample"), 128);
    EXPECT_EQ(Value("Estimator_Resolution"), 500);
    // The upload is shorter than the count claims, 100 samples against 128, so a reader has to go
    // by the bytes received.
    EXPECT_EQ(Response().size(), 100u);
}

TEST_F(Estimators, AFailedEstimatorLeavesNoResult) {
    Apply("fail=SYS_CV_TN_STIMATORE_F");
    Run(kResonance);
    EXPECT_EQ(Value("SystemManagerStatus"), 0);
    // 20 is the error of a fail switch given without a number.
    EXPECT_EQ(Value("SystemManagerError"), 20);
    EXPECT_EQ(Value("Estimated_Resonance_Frequency"), 0);
}

TEST_F(Estimators, LoopRecalculationsTakeTheInertiaOrPutTheDefaultsBack) {
    ASSERT_EQ(model.WriteValue("Estimated_Inertia", 321), Refusal::None);
    ASSERT_EQ(model.WriteValue("TO_Stiffness", 3), Refusal::None);
    Run(kFactoryLoop);
    EXPECT_EQ(Value("Used_Inertia"), 321);
    // This run starts with the 3 and the 321 still in place, so 2 and 150 can only come from the
    // command putting them back.
    Run(kFactoryLoopTuning);
    EXPECT_EQ(Value("TO_Stiffness"), 2);
    EXPECT_EQ(Value("Used_Inertia"), 150);
}

}  // namespace

namespace {

TEST_F(Estimators, TheEndOfTheTuningMoveEndsAnEstimatorThatHangs) {
    Apply("hang=SYS_CV_TN_STIMATORE_F");
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", kResonance), Refusal::None);
    // Twenty times the normal duration, so a command still present afterwards is truly hanging and
    // not just slow.
    Wait(60000);
    ASSERT_EQ(Value("SystemManagerCommand"), kResonance);
    EXPECT_EQ(model.WriteValue("SystemManagerCommand", 500), Refusal::Busy) << "other commands wait";
    // 1100 is accepted while 1501 still occupies the command variable, where 500 was just turned
    // away as busy.
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", 1100), Refusal::None);
    Wait(1000);
    EXPECT_EQ(Value("SystemManagerCommand"), 0);
    EXPECT_EQ(Value("Estimated_Resonance_Frequency"), 0) << "no result of a run cut short";
}

}  // namespace
