// The motion tuning's drive work on a drive without system commands: the auto tune and the
// interactive tuning ended mid-run by the stop, by the drive disabled (as the main frame's Drive
// disable does it, through the drive object) and by their owner going away. Each way leaves the
// drive at rest or disabled, and nothing is written after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/QdHost.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "scope/TuningMotionWork.h"
#include "tests/drive/SimDriveFixture.h"

namespace {

using scope::CTuningMotionWork;
using Writes = std::vector<std::pair<std::string, int64_t>>;

// The oscilloscope sheet is open: the drive object's stop of a tuning acts only then.
struct SheetOpen : drive::CQdHost {
    bool ScopeSheetOpen() const override { return true; }
};

// What the interactive worker hands its owner, from its thread.
struct Heard {
    std::mutex mutex;
    std::vector<int> steps;
    std::vector<std::string> texts;
    int ended = -1;  // -1 not yet, 0 stopped short, 1 every step ran

    CTuningMotionWork::Listener Listener() {
        CTuningMotionWork::Listener listener;
        listener.step = [this](int progress) {
            std::lock_guard lock(mutex);
            steps.push_back(progress);
        };
        listener.say = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
        };
        listener.ended = [this](bool done) {
            std::lock_guard lock(mutex);
            ended = done ? 1 : 0;
        };
        return listener;
    }
    bool Reached(int progress) {
        std::lock_guard lock(mutex);
        return !steps.empty() && steps.back() >= progress;
    }
    int Ended() {
        std::lock_guard lock(mutex);
        return ended;
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

enum class Way { Stop, DriveDisable, OwnerGone };

class MotionThreads : public drivetest::SimDriveTest {
  protected:
    // The drive's own tuning runs longer than any test lets simulated time pass before its way
    // out, so that only that ends it.
    void StartMotionDrive() {
        Start();
        model->Timing().tuningMs = 60000;
        qd->Identity().systemManager = false;
        qd->SetHost(&host);
    }
    void TearDown() override {
        if (qd) qd->SetHost(nullptr);
        SimDriveTest::TearDown();
    }

    // Real time passes (the workers' polls) while the drive's time stands still.
    static bool WithinRealTime(const std::function<bool()>& done, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    bool AtRestOrDisabled() {
        return WaitFor([&] { return !Enabled() || !Moving(); }, 2000);
    }
    static bool Wrote(const Writes& writes, const std::string& name) {
        for (const auto& [n, v] : writes)
            if (n == name) return true;
        return false;
    }

    void StartAutoTune(CTuningMotionWork& work) {
        ASSERT_EQ(work.StartAutoTune(2, "Auto tune write error", false), 0);
        ASSERT_TRUE(work.Watch(page.Handle()));
        ASSERT_EQ(model->ReadValue("TuningRegulatorCommand"), 2);
        ASSERT_TRUE(Enabled());
        ASSERT_TRUE(Moving()) << "the drive's tuning turns the motor";
    }
    // The worker waits for the drive's tuning, which turns the motor.
    void StartInteractive(CTuningMotionWork& work) {
        ASSERT_EQ(work.EnterTuningMode(false), 0);
        ASSERT_EQ(model->ReadValue("ModeOfOperationDisplay"), -127);
        ASSERT_TRUE(work.StartInteractive(heard.Listener()));
        ASSERT_TRUE(WithinRealTime([&] { return heard.Reached(50); }, 5000));
        ASSERT_TRUE(Enabled());
        ASSERT_TRUE(Moving()) << "the drive's tuning turns the motor";
    }
    // The way out, as the owner or the user takes it; the writes from it on.
    size_t End(std::unique_ptr<CTuningMotionWork>& work, Way way) {
        const size_t at = WriteCount();
        const auto began = std::chrono::steady_clock::now();
        switch (way) {
            case Way::Stop:
                EXPECT_TRUE(work->Stop());
                break;
            case Way::DriveDisable:
                // The main frame's Drive disable, on its own worker.
                EXPECT_EQ(qd->DisableDrive(), 0);
                break;
            case Way::OwnerGone:
                work.reset();
                break;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << "bounded";
        return at;
    }

    SheetOpen host;
    platform::RecordingSink page;
    Heard heard;
};

class MotionThreadsWays : public MotionThreads, public ::testing::WithParamInterface<Way> {};

TEST_P(MotionThreadsWays, AnAutoTuneEndedMidRunLeavesTheDriveStillAndQuiet) {
    StartMotionDrive();
    auto work = std::make_unique<CTuningMotionWork>(*qd, platform::SystemClock());
    StartAutoTune(*work);
    const size_t at = End(work, GetParam());
    EXPECT_TRUE(AtRestOrDisabled());
    if (GetParam() != Way::DriveDisable) {
        EXPECT_TRUE(Wrote(WritesSince(at), "TuningRegulatorCommand")) << "the stop value";
    }
    if (work) {
        // The watcher sees the drive end its command and puts the mode back.
        EXPECT_TRUE(WithinRealTime([&] { return !work->Watching(); }, 3000));
    }
    EXPECT_FALSE(Wrote(WritesSince(at), "Estimated_Inertia"));
    ExpectQuiet("the auto tune's end");
    work.reset();
    ExpectQuiet("its owner's end");
}

TEST_P(MotionThreadsWays, AnInteractiveTuningEndedMidRunWritesNoSettingAfter) {
    StartMotionDrive();
    auto work = std::make_unique<CTuningMotionWork>(*qd, platform::SystemClock());
    StartInteractive(*work);
    const size_t at = End(work, GetParam());
    if (work) {
        EXPECT_TRUE(WithinRealTime([&] { return heard.Ended() >= 0 && !work->InteractiveRunning(); }, 3000))
            << "the worker ends within a bound";
    }
    EXPECT_EQ(heard.Ended(), 0) << "ended short of its settings";
    EXPECT_TRUE(AtRestOrDisabled());
    const Writes after = WritesSince(at);
    for (const char* setting : {"KI_High_Speed", "LowSpeedGain", "SpeedTypeFilter", "SensorTypeFilter"})
        EXPECT_FALSE(Wrote(after, setting))
            << setting << " written after the end: " << ::testing::PrintToString(after);
    if (GetParam() == Way::DriveDisable) {
        // Nothing but the disable itself, and the user told why the tuning stopped.
        EXPECT_EQ(after, (Writes{{"controlword", 0}}));
        EXPECT_EQ(heard.Texts(), std::vector<std::string>{CTuningMotionWork::kDisabledText});
    } else {
        EXPECT_TRUE(Wrote(after, "TuningRegulatorCommand")) << "the stop value";
        EXPECT_EQ(heard.Texts(), std::vector<std::string>{}) << "a stop is the user's own";
    }
    ExpectQuiet("the interactive tuning's end");
    work.reset();
    ExpectQuiet("its owner's end");
}

INSTANTIATE_TEST_SUITE_P(Ways, MotionThreadsWays,
                         ::testing::Values(Way::Stop, Way::DriveDisable, Way::OwnerGone),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             switch (info.param) {
                                 case Way::Stop:
                                     return std::string("Stop");
                                 case Way::DriveDisable:
                                     return std::string("DriveDisable");
                                 case Way::OwnerGone:
                                     return std::string("OwnerGone");
                             }
                             return std::string();
                         });

// Left alone, the interactive tuning runs every step once the drive ends its tuning.
TEST_F(MotionThreads, AnInteractiveTuningLeftAloneWritesItsSettings) {
    StartMotionDrive();
    model->Timing().tuningMs = 400;
    CTuningMotionWork work(*qd, platform::SystemClock());
    ASSERT_EQ(work.EnterTuningMode(false), 0);
    ASSERT_TRUE(work.StartInteractive(heard.Listener()));
    ASSERT_TRUE(WaitFor([&] { return heard.Ended() >= 0; }, 300000));
    EXPECT_EQ(heard.Ended(), 1);
    EXPECT_TRUE(heard.Reached(100));
    EXPECT_EQ(heard.Texts(), std::vector<std::string>{});
    const Writes writes = WritesSince(0);
    EXPECT_TRUE(Wrote(writes, "KI_High_Speed")) << ::testing::PrintToString(writes);
    EXPECT_TRUE(Wrote(writes, "SensorTypeFilter"));
}

// A disable that came since the mark keeps every later conditional write off the wire, whichever
// way the description spells the controlword.
TEST_F(MotionThreads, AWriteAfterADisableItDidNotSeeIsNotMade) {
    StartMotionDrive();
    for (const char* name : {"controlword", "Controlword"}) {
        SCOPED_TRACE(name);
        const uint64_t mark = qd->DisableCount();
        EXPECT_EQ(qd->WriteCellUnlessDisabled("KFF_Velocity", 7, mark), 0);
        qd->WriteCell(name, 0);
        EXPECT_NE(qd->DisableCount(), mark);
        const size_t at = WriteCount();
        EXPECT_EQ(qd->WriteCellUnlessDisabled("KFF_Velocity", 8, mark), std::nullopt);
        EXPECT_EQ(WritesSince(at), Writes{});
    }
    // Any other controlword value is no disable.
    const uint64_t mark = qd->DisableCount();
    qd->WriteCell("controlword", 6);
    EXPECT_EQ(qd->DisableCount(), mark);
}

// A drive without system commands whose tuning outlasts the interactive tuning's wait: the failed
// run sets the drive's tuning command back to 0 itself (no system command ends it there), the
// drive ends disabled, and the time-out is told once.
TEST_F(MotionThreads, AFailedInteractiveTuningWithoutSystemCommandsEndsTheDrivesTuning) {
    StartMotionDrive();
    qd->SystemManager().SetEnabled(false);
    CTuningMotionWork work(*qd, clock);
    ASSERT_EQ(work.EnterTuningMode(false), 0);
    ASSERT_TRUE(work.StartInteractive(heard.Listener()));
    ASSERT_TRUE(WaitFor([&] { return heard.Ended() >= 0; }, 60000));
    EXPECT_EQ(heard.Ended(), 0);
    const std::vector<std::string> texts = heard.Texts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_NE(texts[0].find("time out"), std::string::npos) << texts[0];
    EXPECT_EQ(model->ReadValue("TuningRegulatorCommand"), 0);
    EXPECT_FALSE(Enabled());
    const Writes writes = WritesSince(0);
    EXPECT_FALSE(Wrote(writes, "KI_High_Speed")) << "no setting after the failure";
    // The stop value itself, not only the disable after it (a drive may keep its command).
    const auto stop =
        std::find(writes.begin(), writes.end(), std::pair<std::string, int64_t>{"TuningRegulatorCommand", 0});
    EXPECT_NE(stop, writes.end()) << ::testing::PrintToString(writes);
}

}  // namespace
