// The resonance estimator's worker ended while the drive's estimator runs: by End (the page's
// stop), by the page going away, and while the page takes the result.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scope/ResonanceEstimator.h"
#include "tests/drive/SimDriveFixture.h"

namespace {

using scope::CResonanceEstimator;

class ResonanceThreads : public drivetest::SimDriveTest {
  protected:
    // Started on a drive whose estimator never ends; true once the drive was told to start it.
    bool StartedOnAHangingDrive(CResonanceEstimator& estimator) {
        if (!estimator.Start(100)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& [name, value] : WritesSince(0))
                if (name == "SystemManagerCommand" && value != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(ResonanceThreads, EndedMidRunTheWorkerStopsAndWritesNothingMore) {
    Start({"hang=SYS_CV_TN_STIMATORE_F"});
    CResonanceEstimator estimator(*qd, platform::SystemClock());
    ASSERT_TRUE(StartedOnAHangingDrive(estimator));
    EXPECT_TRUE(estimator.Stop(1000)) << "the worker waits in slices on its run flag";
    EXPECT_FALSE(estimator.Running());
    EXPECT_TRUE(estimator.TakeResult().stopped);
    ExpectQuiet("the stop");
}

TEST_F(ResonanceThreads, APageThatGoesAwayMidRunTakesItsWorkerWithIt) {
    Start({"hang=SYS_CV_TN_STIMATORE_F"});
    size_t from = 0;
    {
        CResonanceEstimator estimator(*qd, platform::SystemClock());
        ASSERT_TRUE(StartedOnAHangingDrive(estimator));
        from = WriteCount();
    }
    EXPECT_EQ(WritesSince(from), (std::vector<std::pair<std::string, int64_t>>{}));
    ExpectQuiet("the page's end");
}

// End waits on a worker of its own while the page's timer finds the run over and takes its
// result: the two never join the worker both.
TEST_F(ResonanceThreads, EndedWhileThePageTakesTheResult) {
    Start({"hang=SYS_CV_TN_STIMATORE_F"});
    CResonanceEstimator estimator(*qd, platform::SystemClock());
    ASSERT_TRUE(StartedOnAHangingDrive(estimator));
    std::thread end([&] { EXPECT_TRUE(estimator.Stop(1000)); });
    while (estimator.Running()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const CResonanceEstimator::Result result = estimator.TakeResult();
    end.join();
    EXPECT_TRUE(result.stopped);
    ExpectQuiet("the stop");
}

}  // namespace
