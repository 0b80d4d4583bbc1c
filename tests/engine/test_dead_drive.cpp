// A drive that stops answering costs one time-out per group, not one per variable: a group run
// once ends at its first unanswered transfer and its other variables carry that failure, and a
// cyclic pass gives the silent node one try; a drive that answers keeps each variable's own code.
// Over the serial line and behind the communication box alike. Counted in requests the drive
// received, never in wall time.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/BoxChannelDriver.h"
#include "engine/EngineCodes.h"
#include "engine/SilencedReads.h"
#include "tests/engine/GroupTestSupport.h"

using namespace engine;
using namespace grouptest;

namespace {

constexpr unsigned kChanged = platform::WM_USER + 51;

// Variables far enough apart that no two share a register run: each is a transfer of its own.
struct Spot {
    const char* name;
    uint16_t address;
    int direction;
};
constexpr Spot kSpots[] = {{"A10", kA10, 0}, {"B20", kB20, 0}, {"W30", kW30, 0}, {"R34", kR34, 0},
                           {"L44", kL44, 0}, {"U51", kU51, 0}, {"W35", kW35, 1}, {"S50", kS50, 1}};
constexpr size_t kSpotCount = std::size(kSpots);

class DeadDriveTest : public GroupEngineTest, public ::testing::WithParamInterface<bool> {
  protected:
    DeadDriveTest() { box = GetParam(); }
    void SetUp() override {
        GroupEngineTest::SetUp();
        if (HasFatalFailure()) return;
        engine.SetBackgroundClock(clock);
        Connect(1);
        for (size_t i = 0; i < kSpotCount; ++i)
            Drive(1).SetRegister(kSpots[i].address, static_cast<uint16_t>(100 + i));
    }

    void Silence() { sim.InjectFault({drivesim::Fault::DropReply, 0, 1000000, 0}); }
    void Revive() { sim.ClearFaults(); }

    // Requests one read of a single cell costs the silent drive (the channel's attempts), and its code.
    std::pair<uint64_t, int> OneSilentRead() {
        const uint64_t before = sim.RequestCount();
        uint32_t value = 0;
        const int rc = engine.ReadCell("A10", &value);
        return {sim.RequestCount() - before, rc};
    }

    // The whole set of variables as one group run once; each variable's result.
    std::vector<int32_t> RunOnce(uint64_t* requests) {
        int group = -1;
        std::vector<int32_t> results(kSpotCount, 12345);
        std::vector<uint32_t> values(kSpotCount, 7);
        for (size_t i = 0; i < kSpotCount; ++i)
            EXPECT_GE(engine.VariableAdd(0, 0, &group, kSpots[i].name, kSpots[i].direction, &values[i], 4,
                                         &results[i], nullptr),
                      0)
                << kSpots[i].name;
        const uint64_t before = sim.RequestCount();
        EXPECT_EQ(engine.GroupExecuteOnce(0, 0, group), 0);
        *requests = sim.RequestCount() - before;
        EXPECT_EQ(engine.GroupRemove(group), 0);
        return results;
    }

    // Two neighbouring cells written by a group run once; the first failure among them.
    int WritesOfAGroup() {
        int group = -1;
        uint32_t values[2] = {1, 2};
        int32_t results[2] = {12345, 12345};
        const char* names[2] = {"W30", "W31"};
        for (int i = 0; i < 2; ++i)
            EXPECT_GE(engine.VariableAdd(0, 0, &group, names[i], 1, &values[i], 4, &results[i], nullptr), 0);
        EXPECT_EQ(engine.GroupExecuteOnce(0, 0, group), 0);
        EXPECT_EQ(engine.GroupRemove(group), 0);
        EXPECT_EQ(results[0], results[1]) << "one transfer for both";
        return results[0];
    }

    void Step(int64_t ms) {
        clock.Advance(ms);
        const uint64_t passes = engine.CyclicPassCount();
        ASSERT_TRUE(WaitFor([&] { return engine.CyclicPassCount() >= passes + 2; }));
    }
};

TEST_P(DeadDriveTest, OnceExecutionEndsAtTheFirstTimeOut) {
    uint64_t healthy = 0;
    EXPECT_EQ(RunOnce(&healthy), std::vector<int32_t>(kSpotCount, 0));
    EXPECT_EQ(healthy, kSpotCount) << "one transfer per variable";

    Silence();
    const auto [single, code] = OneSilentRead();
    ASSERT_NE(code, 0);
    ASSERT_GE(single, 1u);
    uint64_t silent = 0;
    EXPECT_EQ(RunOnce(&silent), std::vector<int32_t>(kSpotCount, code))
        << "every variable carries the time-out";
    EXPECT_EQ(silent, single) << "one time-out for the whole group";

    Revive();
    EXPECT_EQ(RunOnce(&healthy), std::vector<int32_t>(kSpotCount, 0));
}

TEST_P(DeadDriveTest, ARefusedVariableKeepsItsOwnCode) {
    Drive(1).RemoveRegister(kR34);  // the drive refuses this one: illegal data address
    uint64_t requests = 0;
    const std::vector<int32_t> results = RunOnce(&requests);
    for (size_t i = 0; i < kSpotCount; ++i)
        EXPECT_EQ(results[i], kSpots[i].address != kR34 ? 0 : box ? -1 : 129) << kSpots[i].name;
    EXPECT_EQ(requests, kSpotCount) << "every variable was tried";
}

TEST_P(DeadDriveTest, CyclicPassTriesASilentNodeOnce) {
    const int group = engine.GroupCreate(0, 0, sink.Handle(), kChanged);
    std::vector<CCellHolder> holders(kSpotCount);
    size_t reads = 0;
    for (size_t i = 0; i < kSpotCount; ++i) {
        if (kSpots[i].direction != 0) continue;
        ASSERT_GE(engine.GroupAddReadCell(group, kSpots[i].name, &holders[i]), 0) << kSpots[i].name;
        ++reads;
    }
    ASSERT_EQ(engine.GroupExecute(group, 1, 100), 0);
    uint64_t before = sim.RequestCount();
    Step(100);
    EXPECT_EQ(sim.RequestCount() - before, reads);
    for (size_t i = 0; i < reads; ++i) {
        EXPECT_EQ(holders[i].Status(), CCellHolder::kValid) << kSpots[i].name;
        EXPECT_EQ(holders[i].Value(), 100 + i) << kSpots[i].name;
    }

    Silence();
    const uint64_t single = OneSilentRead().first;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        before = sim.RequestCount();
        Step(100);
        EXPECT_EQ(sim.RequestCount() - before, single) << "one time-out per pass";
        for (size_t i = 0; i < reads; ++i) {
            const CCellHolder::Reading r = holders[i].Read();
            EXPECT_EQ(r.status, CCellHolder::kReadError) << kSpots[i].name;
            EXPECT_EQ(r.value, 100 + i) << "the last good value stays";
        }
    }

    Revive();
    Drive(1).SetRegister(kA10, 555);
    before = sim.RequestCount();
    Step(100);
    EXPECT_EQ(sim.RequestCount() - before, reads);
    EXPECT_EQ(holders[0].Read().value, 555u);
    for (size_t i = 0; i < reads; ++i) EXPECT_EQ(holders[i].Status(), CCellHolder::kValid) << kSpots[i].name;
    ASSERT_EQ(engine.StopCyclicThread(), 0);
}

// A node's unanswered read makes every value of that node unread at once, those of blocks not due
// in this pass included: a window must not show them as the drive's present values while the
// loss is being told (its prompt pauses the reads before their blocks come round).
TEST_P(DeadDriveTest, AnUnansweredReadMakesEveryValueOfTheNodeUnread) {
    const int fast = engine.GroupCreate(0, 0, sink.Handle(), kChanged);
    const int slow = engine.GroupCreate(0, 0, sink.Handle(), kChanged);
    CCellHolder often, seldom;
    ASSERT_GE(engine.GroupAddReadCell(fast, "A10", &often), 0);
    ASSERT_GE(engine.GroupAddReadCell(slow, "B20", &seldom), 0);
    ASSERT_EQ(engine.GroupExecute(fast, 1, 100), 0);
    ASSERT_EQ(engine.GroupExecute(slow, 1, 10000), 0);
    Step(10000);
    ASSERT_EQ(often.Read().value, 100u);
    ASSERT_EQ(seldom.Read().value, 101u);

    Silence();
    const uint64_t single = OneSilentRead().first;
    const uint64_t before = sim.RequestCount();
    Step(100);
    EXPECT_EQ(sim.RequestCount() - before, single) << "the block not due was not asked";
    EXPECT_EQ(often.Status(), CCellHolder::kReadError);
    EXPECT_EQ(seldom.Status(), CCellHolder::kReadError);
    EXPECT_EQ(seldom.Read().value, 101u) << "the last good value stays";

    Revive();
    Step(100);
    EXPECT_EQ(often.Status(), CCellHolder::kValid);
    Step(10000);
    EXPECT_EQ(seldom.Status(), CCellHolder::kValid);
    ASSERT_EQ(engine.StopCyclicThread(), 0);
}

// Over the serial line and behind the box, transfers queued behind one that goes unanswered carry
// its failure: the drive is asked once, not once per thread waiting for it.
// Any transfer that waited for the node while another thread's transfer went unanswered fails
// with that failure and sends nothing: one time-out per action. A write the caller asks to be tried
// (a disable) goes to the wire all the same.
TEST_P(DeadDriveTest, TransfersWaitingBehindAnUnansweredTransferFailWithIt) {
    Silence();
    const uint64_t oneRead = OneSilentRead().first;
    struct Case {
        const char* what;
        std::function<int()> queued;
        bool sent;
        bool otherThread = false;  // the transfer runs on a thread of the engine
    } cases[] = {
        {"a read",
         [&] {
             uint32_t value = 0;
             return engine.ReadCell("B20", &value);
         },
         false},
        {"a write",
         [&] {
             const uint32_t word = 1;
             return engine.WriteCell("W35", &word);
         },
         false},
        {"a write always tried",
         [&] {
             const CWritesAlwaysTried tried;
             const uint32_t word = 0;
             return engine.WriteCell("W35", &word);
         },
         true},
        {"a write of neighbouring registers",
         [&] {
             const uint8_t bytes[4] = {1, 0, 2, 0};
             return engine.WriteModbusBytes(kW30, sizeof bytes, bytes);
         },
         false},
        {"a group's writes", [&] { return WritesOfAGroup(); }, false},
        {"a group's writes always tried",
         [&] {
             const CWritesAlwaysTried tried;
             return WritesOfAGroup();
         },
         true},
        {"a download",
         [&] {
             const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             return engine.DownloadCell("Long60", bytes, sizeof bytes);
         },
         false},
        {"an upload",
         [&] {
             uint8_t bytes[8] = {};
             uint32_t count = sizeof bytes;
             return engine.UploadCell("Long60", bytes, &count);
         },
         false},
        {"an upload on its thread",
         [&] {
             uint8_t bytes[8] = {};
             if (const int rc = engine.StartDomainUpload("Long60", bytes, sink.Handle(), 0, sizeof bytes))
                 return rc;
             int result = 0;
             EXPECT_TRUE(engine.WaitUploadEnd(20000, &result));
             EXPECT_TRUE(engine.LastUploadUnanswered());
             return result;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = sim.RequestCount();
        int first = 0;
        std::thread onTheWire([&] {
            uint32_t value = 0;
            first = engine.ReadCell("A10", &value);
        });
        ASSERT_TRUE(WaitFor([&] { return sim.RequestCount() != before; }));
        const int queued = c.queued();
        onTheWire.join();
        const uint64_t asked = sim.RequestCount() - before;
        EXPECT_NE(first, 0);
        if (c.sent) {
            EXPECT_NE(queued, 0);
            EXPECT_GT(asked, oneRead) << "the write was not tried";
        } else {
            EXPECT_EQ(queued, first);
            EXPECT_TRUE(c.otherThread || CMain::LastTransferUnanswered());
            EXPECT_EQ(asked, oneRead) << "the queued transfer went to the wire too";
        }
    }
    // A write that waited for nothing is sent.
    const uint64_t beforeWrite = sim.RequestCount();
    const uint32_t word = 1;
    EXPECT_NE(engine.WriteCell("W35", &word), 0);
    EXPECT_GT(sim.RequestCount(), beforeWrite);
}

// A write within CWritesOnlyWhile asks its condition under the node's lock, right before it would
// go out; a refused one sends nothing and says so, and the condition's end lets writes go again.
TEST_P(DeadDriveTest, AWriteAsksItsConditionUnderTheNodesLock) {
    CNodo* node = &Node(1);
    bool wanted = true;
    std::vector<bool> lockedWhenAsked;
    const uint32_t word = 0x1234;
    {
        const CWritesOnlyWhile scope([&] {
            lockedWhenAsked.push_back(node->IsLockedByCurrentThread());
            return wanted;
        });
        EXPECT_EQ(engine.WriteCell("W35", &word), 0);
        EXPECT_EQ(Reg(1, kW35), 0x1234);
        wanted = false;
        const uint64_t before = sim.RequestCount();
        const uint32_t other = 0x4321;
        EXPECT_EQ(engine.WriteCell("W35", &other), engine_code::kWriteWithdrawn);
        EXPECT_EQ(engine.ErrorText(), engine_text::kWriteWithdrawn);
        EXPECT_EQ(sim.RequestCount(), before) << "a withdrawn write went to the wire";
        EXPECT_EQ(Reg(1, kW35), 0x1234);
    }
    EXPECT_EQ(lockedWhenAsked, (std::vector<bool>{true, true}));
    const uint32_t last = 0x5555;
    EXPECT_EQ(engine.WriteCell("W35", &last), 0);
    EXPECT_EQ(Reg(1, kW35), 0x5555);
}

// The same for the cyclic thread's read of a block of neighbouring registers, which also looks at
// the node for its word order: whatever it waited for, it learns of the failure that came
// meanwhile, and its values say they are unread.
TEST_P(DeadDriveTest, ACyclicBlockWaitingBehindAnUnansweredTransferFailsWithIt) {
    const int group = engine.GroupCreate(0, 0, sink.Handle(), kChanged);
    CCellHolder a10, b20;
    ASSERT_GE(engine.GroupAddReadCell(group, "A10", &a10), 0);
    ASSERT_GE(engine.GroupAddReadCell(group, "B20", &b20), 0);
    ASSERT_EQ(engine.GroupExecute(group, 1, 100), 0);
    Step(100);
    ASSERT_EQ(a10.Status(), CCellHolder::kValid);
    // A transfer long enough on the wire for the cyclic pass to be waiting for the node meanwhile.
    if (box)
        static_cast<engine::CBoxChannelDriver&>(Driver()).Box().SetBoxTimeout(1000);
    else
        ASSERT_EQ(Serial().Rtu().SetTimeout(1000, nullptr, nullptr), 0);
    Silence();
    const uint64_t before = sim.RequestCount();
    int first = 0;
    std::thread onTheWire([&] {
        uint32_t value = 0;
        first = engine.ReadCell("U51", &value);
    });
    ASSERT_TRUE(WaitFor([&] { return sim.RequestCount() != before; }));
    const uint64_t passes = engine.CyclicPassCount();
    clock.Advance(100);
    onTheWire.join();
    ASSERT_TRUE(WaitFor([&] { return engine.CyclicPassCount() >= passes + 2; }));
    const uint64_t asked = sim.RequestCount() - before;
    EXPECT_NE(first, 0);
    EXPECT_EQ(a10.Status(), CCellHolder::kReadError);
    EXPECT_EQ(b20.Status(), CCellHolder::kReadError);
    ASSERT_EQ(engine.StopCyclicThread(), 0);
    EXPECT_EQ(asked, OneSilentRead().first) << "the cyclic read went to the wire too";
}

INSTANTIATE_TEST_SUITE_P(Channels, DeadDriveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Box" : "Serial";
                         });

}  // namespace
