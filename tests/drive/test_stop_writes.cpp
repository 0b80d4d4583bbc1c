// Every way the drive object stops a motion against the simulated drive over its serial line, right
// behind another thread's exchange that went unanswered: plain writes then fail at once and send
// nothing, a stop goes to the wire all the same (a drive silent a moment may be moving), and a stop
// the drive does not take ends in a disable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "drive/DriveValueHelpers.h"
#include "drive/FunctionGenerator.h"
#include "drive/MotionTest.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace drive;

namespace {

class StopWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(connection.connected);
        CQd& qd = connection.qd;
        qd.SystemManager().Load(qd.DriveData());
        qd.SystemManager().SetEnabled(true);
        qd.SystemManager().SetChannelKind(connection_kind::kSerial);
        // Only the test's own exchanges go over the wire.
        ASSERT_EQ(qd.PauseBackgroundReads(), 0);
    }
    void TearDown() override { connection.qd.CloseConnection(true); }

    void Apply(const std::string& text) {
        std::string error;
        ASSERT_TRUE(connection.drive.model->ApplySwitch(text, &error)) << error;
    }
    void Enable() {
        for (uint32_t word : {6u, 7u, 15u}) ASSERT_EQ(connection.qd.WriteCell("controlword", word), 0);
        ASSERT_EQ(connection.qd.ReadDriveState(), kStateOperationEnabled);
    }
    size_t WriteCount() { return connection.drive.model->Writes().size(); }
    std::vector<std::string> WritesSince(size_t from) {
        std::vector<std::string> lines;
        const std::vector<drivesim::SimWrite> all = connection.drive.model->Writes();
        for (size_t i = from; i < all.size(); ++i) lines.push_back(all[i].Line());
        return lines;
    }

    // `stop` runs while another thread's read of the silent drive is on the wire: it waits for
    // the node behind it. The drive answers again once that read's last attempt went unanswered,
    // so whatever the stop sends reaches it.
    void StopBehindAnUnansweredRead(const std::function<void()>& stop) {
        CQd& qd = connection.qd;
        drivesim::DriveSim& sim = connection.drive.sim;
        Apply("no-answer");
        if (oneRead_ == 0) {
            // What one unanswered read sends (its attempts).
            const uint64_t first = sim.RequestCount();
            uint32_t value = 0;
            ASSERT_NE(qd.ReadCell("MaxCurrent", &value), 0);
            oneRead_ = sim.RequestCount() - first;
            ASSERT_GE(oneRead_, 1u);
        }
        const uint64_t oneRead = oneRead_;
        const uint64_t before = sim.RequestCount();
        std::atomic<int> otherRc{0};
        std::thread other([&] {
            uint32_t word = 0;
            otherRc = qd.ReadCell("KP_IQ", &word);
        });
        // The drive counts a request once it decided not to answer it.
        std::thread answerAgain([&] {
            while (sim.RequestCount() - before < oneRead) std::this_thread::yield();
            Apply("no-answer=0:1");
        });
        while (sim.RequestCount() == before) std::this_thread::yield();
        stop();
        other.join();
        answerAgain.join();
        EXPECT_NE(otherRc.load(), 0) << "the other thread's read was answered";
    }

    drivetest::PtyConnection connection{"stopwrites", 300};
    uint64_t oneRead_ = 0;
};

struct StopPath {
    const char* name;
    // The write the drive gets for the stop, as the drive's write log shows it.
    std::function<std::string(CQd&)> stopLine;
    std::function<void(CQd&)> stop;
};

uint32_t MoveEndCommand(CQd& qd) {
    return qd.SystemManager().LookupCommand("SYS_CV_TUNING_MOVE_END");
}

// The function generator's stop on the page's worker thread.
void GeneratorStop(CQd& qd) {
    CMoveWorker worker(platform::SystemClock());
    ASSERT_TRUE(worker.Start(qd, "generator stop", [&](CMoveWorker& w) {
        RunGeneratorStop(qd, w, ManagerGeneratorStop(), 1000, [](const std::string&) {});
    }));
    worker.Join();
}

const StopPath kPaths[] = {
    {"a stop written by the drive object", [](CQd&) { return std::string("TuningRegulatorCommand 0"); },
     [](CQd& qd) { qd.WriteStop("TuningRegulatorCommand", 0); }},
    {"the autophase stop", [](CQd&) { return std::string("TuningRegulatorCommand 0"); },
     [](CQd& qd) { StopAutophase(qd, MotionEnd::Stop, {}, platform::SystemClock(), 0); }},
    {"the function generator's stop", [](CQd&) { return std::string("RefSelector 0"); }, GeneratorStop},
    {"the end of a tuning move",
     [](CQd& qd) { return "SystemManagerCommand " + std::to_string(MoveEndCommand(qd)); },
     [](CQd& qd) { EndMove(qd); }},
};

TEST_F(StopWrites, AStopBehindAnUnansweredExchangeReachesTheDrive) {
    Enable();
    CQd& qd = connection.qd;
    for (const StopPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        const std::string expected = path.stopLine(qd) + " ok";
        const size_t from = WriteCount();
        StopBehindAnUnansweredRead([&] { path.stop(qd); });
        const std::vector<std::string> writes = WritesSince(from);
        EXPECT_NE(std::find(writes.begin(), writes.end(), expected), writes.end())
            << "the stop never reached the drive; it got: " << ::testing::PrintToString(writes);
        Enable();
    }
    // A plain write in the same place still sends nothing: one time-out per action.
    const size_t from = WriteCount();
    StopBehindAnUnansweredRead([&] { EXPECT_NE(qd.WriteCell("MaxCurrent", 3), 0); });
    EXPECT_EQ(WritesSince(from), std::vector<std::string>{});
}

TEST_F(StopWrites, AStopTheDriveRefusesEndsInADisable) {
    CQd& qd = connection.qd;
    for (const StopPath& path : kPaths) {
        if (std::string(path.name) == kPaths[0].name) continue;  // the bare write: its caller disables
        SCOPED_TRACE(path.name);
        Enable();
        std::string refusal = path.stopLine(qd);
        refusal[refusal.find(' ')] = ':';
        Apply("refuse-write=" + refusal);
        const size_t from = WriteCount();
        StopBehindAnUnansweredRead([&] { path.stop(qd); });
        const std::vector<std::string> writes = WritesSince(from);
        const auto refused = std::find_if(writes.begin(), writes.end(), [&](const std::string& line) {
            return line.rfind(path.stopLine(qd) + " ", 0) == 0;
        });
        ASSERT_NE(refused, writes.end()) << ::testing::PrintToString(writes);
        EXPECT_NE(*refused, path.stopLine(qd) + " ok");
        EXPECT_NE(std::find(refused, writes.end(), "controlword 0 ok"), writes.end())
            << "no disable after the refused stop: " << ::testing::PrintToString(writes);
        EXPECT_NE(qd.ReadDriveState(), kStateOperationEnabled);
    }
}

// A move's end that the drive, silent, leaves unanswered costs one time-out and asks nothing more:
// the end and the disable after it stay pending, and the first access once the drive answers again
// sends them before anything else.
TEST_F(StopWrites, AnUnansweredEndStaysPendingUntilTheDriveAnswers) {
    Enable();
    CQd& qd = connection.qd;
    drivesim::DriveSim& sim = connection.drive.sim;
    Apply("no-answer");
    // What one unanswered write sends (its attempts).
    uint64_t before = sim.RequestCount();
    ASSERT_NE(qd.WriteCell("MaxCurrent", 3), 0);
    const uint64_t oneWrite = sim.RequestCount() - before;
    ASSERT_GE(oneWrite, 1u);

    const size_t from = WriteCount();
    before = sim.RequestCount();
    EXPECT_NE(EndMove(qd), 0u);
    EXPECT_EQ(sim.RequestCount() - before, oneWrite) << "the end only, no disable tried on a silent drive";
    EXPECT_TRUE(qd.StopPending());

    Apply("no-answer=0:1");
    uint32_t value = 0;
    EXPECT_EQ(qd.ReadCell("MaxCurrent", &value), 0);
    const std::string end = "SystemManagerCommand " + std::to_string(MoveEndCommand(qd)) + " ok";
    EXPECT_EQ(WritesSince(from), (std::vector<std::string>{end, "controlword 0 ok"}));
    EXPECT_FALSE(qd.StopPending());
    EXPECT_NE(qd.ReadDriveState(), kStateOperationEnabled);
}

}  // namespace
