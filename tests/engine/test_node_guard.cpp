#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/BoxChannelDriver.h"
#include "engine/NodeGuard.h"
#include "engine/SilencedReads.h"
#include "platform/ThreadLog.h"
#include "tests/engine/GroupTestSupport.h"

using namespace engine;
using namespace grouptest;

namespace {

constexpr unsigned kGuardMessage = foundation::kEngineNotifyMessage;

// The guard in simulated time: after moving the clock the test waits for two passes, so that one
// whole pass has seen the new time.
class NodeGuardTest : public GroupEngineTest {
  protected:
    void SetUp() override {
        GroupEngineTest::SetUp();
        if (HasFatalFailure()) return;
        engine.SetBackgroundClock(clock);
        Connect(1);
        // The connection's own progress messages go to the same window.
        platform::PumpMessages();
        sink.Clear();
    }

    void Step(int64_t ms) {
        clock.Advance(ms);
        const uint64_t passes = engine.NodeguardPassCount();
        ASSERT_TRUE(WaitFor([&] { return engine.NodeguardPassCount() >= passes + 2; }));
    }

    // (code, detail) of the guard's messages since the last call.
    std::vector<std::pair<uintptr_t, intptr_t>> Posted() {
        std::vector<std::pair<uintptr_t, intptr_t>> out;
        for (const platform::Message& m : Delivered(kGuardMessage)) out.emplace_back(m.wParam, m.lParam);
        sink.Clear();
        return out;
    }

    intptr_t Detail(uint8_t state) const { return channel * 65536 + 1 * 256 + state; }

    // Reads node fields the guard writes, with the node's lock held as the guard does.
    template <typename F>
    auto WithNode(F f) {
        CNodo& node = Node(1);
        EXPECT_TRUE(node.Lock());
        auto result = f(node);
        node.Unlock();
        return result;
    }

    void Silence() {
        drivesim::Fault drop;
        drop.kind = drivesim::Fault::DropReply;
        drop.count = 100000;
        sim.InjectFault(drop);
    }

    // A row's start: the node answers again (past the limit after an earlier row's loss, its reads
    // go out).
    void AnsweringAgain() {
        sim.ClearFaults();
        clock.Advance(10000);
        uint32_t value = 0;
        ASSERT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
    }
    // The same, its guard counting the row's life time factor.
    void AnsweringWithFactor(uint8_t lifeTimeFactor) {
        ASSERT_NO_FATAL_FAILURE(AnsweringAgain());
        WithNode([&](CNodo& n) { return n.lifeTimeFactor = lifeTimeFactor; });
    }

    // The guard armed on the answering node, its messages so far dropped, then the node silent.
    void GuardedThenSilent() {
        ASSERT_TRUE(engine.StartNodeguard());
        Step(0);
        Step(0);
        Posted();
        Silence();
    }

    // The calling thread's transfers after its own unanswered one, each of a kind: every one fails
    // with `silent` and sends nothing, but a write the caller wants tried (a disable).
    void ExpectOwnNextTransfersFail(int silent) {
        uint32_t value = 0;
        const uint32_t word = 1;
        const uint8_t bytes[8] = {1, 0, 2, 0, 3, 0, 4, 0};
        struct Case {
            const char* what;
            std::function<int()> transfer;
            bool sent;
        } cases[] = {
            {"a read", [&] { return engine.ReadCell("A10", &value); }, false},
            {"a write", [&] { return engine.WriteCell("W30", &word); }, false},
            {"a write of neighbouring registers", [&] { return engine.WriteModbusBytes(kW30, 4, bytes); },
             false},
            {"a download", [&] { return engine.DownloadCell("Long60", bytes, sizeof bytes); }, false},
            {"an upload",
             [&] {
                 uint8_t read[8] = {};
                 uint32_t count = sizeof read;
                 return engine.UploadCell("Long60", read, &count);
             },
             false},
            {"an upload on its thread",
             [&] {
                 uint8_t read[8] = {};
                 const int rc = engine.StartDomainUpload("Long60", read, sink.Handle(), 0, sizeof read);
                 // Started after all: its end is waited for, the buffer being this frame's.
                 if (rc == 0) {
                     EXPECT_TRUE(engine.WaitUploadEnd(20000, nullptr));
                 }
                 return rc;
             },
             false},
            {"a group's write",
             [&] {
                 int group = -1;
                 uint32_t written = 5;
                 int32_t result = 12345;
                 EXPECT_GE(engine.VariableAdd(0, 0, &group, "W35", 1, &written, 4, &result, nullptr), 0);
                 EXPECT_EQ(engine.GroupExecuteOnce(0, 0, group), 0);
                 EXPECT_EQ(engine.GroupRemove(group), 0);
                 return result;
             },
             false},
            {"a write always tried",
             [&] {
                 const CWritesAlwaysTried tried;
                 return engine.WriteCell("W30", &word);
             },
             true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const uint64_t before = sim.RequestCount();
            const int rc = c.transfer();
            if (c.sent) {
                EXPECT_NE(rc, 0);
                EXPECT_GT(sim.RequestCount(), before) << "the write was not tried";
            } else {
                EXPECT_EQ(rc, silent);
                EXPECT_EQ(sim.RequestCount(), before) << "sent to the node that just left one unanswered";
            }
        }
    }

    // The first message of the guard tells the node lost.
    void ExpectToldLost(const std::vector<std::pair<uintptr_t, intptr_t>>& posted) {
        ASSERT_FALSE(posted.empty());
        EXPECT_TRUE(posted[0].first == 1001 || posted[0].first == 1003) << posted[0].first;
        EXPECT_EQ(posted[0].second, Detail(1));
    }
};

TEST(NodeGuardDetail, ChannelNodeAndState) {
    EXPECT_EQ(NodeGuardDetail(3, 7, 0x85), 3 * 65536 + 7 * 256 + 5);
    EXPECT_EQ(NodeGuardDetail(0, 255, 1), 255 * 256 + 1);
}

TEST_F(NodeGuardTest, SilentDriveIsLostAfterGuardTimeTimesFactorAndRecovers) {
    std::mutex logMutex;
    std::vector<std::string> lines;
    platform::SetThreadLogSink([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        lines.push_back(line);
    });
    // A failed assertion leaves early: the sink must not outlive what it writes to.
    struct SinkReset {
        ~SinkReset() { platform::SetThreadLogSink(nullptr); }
    } sinkReset;
    EXPECT_EQ(WithNode([](CNodo& n) { return n.guardTimeMs * n.lifeTimeFactor; }), 6000);
    ASSERT_TRUE(engine.StartNodeguard());
    EXPECT_TRUE(engine.StartNodeguard());  // already running
    Step(0);
    Step(0);
    // Arming is never reported; the first sign of life is.
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardArmed); }), 1);

    Silence();
    // The arming read still counts until the next guard period starts at +2000.
    Step(2000);
    Step(2001);
    Step(3999);  // 6000 ms after the last sign of life: not yet lost
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(WithNode([](CNodo& n) { return n.guardState & 0x7F; }), 5);
    Step(1);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    // The serial port reports too many errors by now: lost, the port stays open.
    EXPECT_EQ(posted[0], (std::pair<uintptr_t, intptr_t>{1003, Detail(1)}));
    EXPECT_EQ(posted[1], (std::pair<uintptr_t, intptr_t>{4, Detail(1)}));
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardArmed); }), 0);
    EXPECT_TRUE(Serial().Rtu().IsConnected());

    // A lost node is not pinged again; its reads fail at once for the guard's limit after its
    // loss. The next good transfer brings it back.
    Step(5000);
    Step(1000);
    EXPECT_TRUE(Posted().empty());
    sim.ClearFaults();
    uint32_t value = 0;
    ASSERT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
    Step(100);
    Step(100);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardArmed); }), 1);

    EXPECT_TRUE(engine.StopNodeguard());
    EXPECT_FALSE(engine.NodeguardRunning());
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardArmed); }), 0);
    platform::SetThreadLogSink(nullptr);
    std::lock_guard lock(logMutex);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("NodeguardThread started 0x", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("NodeguardThread stopped 0x", 0), 0u) << lines[1];
}

// Traffic that went unanswered tells the guard enough: past the limit the node is lost without an
// exchange of the guard's own, even while another thread holds it. Its reads and writes then fail
// at once; a write the caller wants tried (a disable) is sent, and one answered brings the node
// back.
TEST_F(NodeGuardTest, UnansweredTrafficIsToldLostWithoutTheGuardAskingAgain) {
    ASSERT_NO_FATAL_FAILURE(GuardedThenSilent());
    uint32_t value = 0;
    const int silent = engine.ReadCell("U51", &value);
    ASSERT_NE(silent, 0);
    const uint64_t requests = sim.RequestCount();
    {
        // Another thread's transfer holds the node, as one waiting out its time-out does.
        CNodo& node = Node(1);
        ASSERT_TRUE(node.Lock());
        clock.Advance(6001);
        EXPECT_TRUE(WaitFor([&] { return !Delivered(kGuardMessage).empty(); }));
        node.Unlock();
    }
    Step(0);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{1001, Detail(1)}})) << "told once";
    EXPECT_EQ(WithNode([](CNodo& n) { return n.guardState & 0x7F; }), 1);
    EXPECT_EQ(sim.RequestCount(), requests) << "the guard asked the silent node again";

    EXPECT_EQ(engine.ReadCell("U51", &value), silent);
    EXPECT_EQ(sim.RequestCount(), requests) << "a read of the lost node went to the wire";
    // An upload from it fails the same way, before its thread starts.
    uint8_t bytes[4] = {};
    EXPECT_EQ(engine.StartDomainUpload("U51", bytes, sink.Handle(), 0, sizeof bytes), silent);
    EXPECT_EQ(sim.RequestCount(), requests) << "an upload from the lost node went to the wire";
    const uint32_t word = 3;
    EXPECT_EQ(engine.WriteCell("W30", &word), silent);
    EXPECT_EQ(sim.RequestCount(), requests) << "a write to the lost node went to the wire";
    sim.ClearFaults();
    {
        const CWritesAlwaysTried tried;
        EXPECT_EQ(engine.WriteCell("W30", &word), 0) << engine.ErrorText();
    }
    EXPECT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
    Step(100);
    Step(100);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
}

// A lost node's reads fail at once for the guard's limit after its loss, then go to the wire
// again (an answer brings it back). For an owner that answers every loss (the reconnection
// prompt) they keep failing at once, however long its answer takes, until the node is connected
// anew.
TEST_F(NodeGuardTest, ALostNodesReadsAreHeldBackUntilItIsConnectedAnewWhenTheOwnerAnswersLosses) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        ASSERT_NO_FATAL_FAILURE(AnsweringAgain());
        engine.HoldLostNodesSilent(held);
        ASSERT_NO_FATAL_FAILURE(GuardedThenSilent());
        uint32_t value = 0;
        const int silent = engine.ReadCell("U51", &value);
        ASSERT_NE(silent, 0);
        Step(6001);
        const auto posted = Posted();
        ASSERT_FALSE(posted.empty());
        EXPECT_TRUE(posted[0].first == 1001 || posted[0].first == 1003) << posted[0].first;
        // Long after the guard's limit: the owner has not answered yet.
        Step(60000);
        const uint64_t before = sim.RequestCount();
        const int later = engine.ReadCell("U51", &value);
        if (held) {
            EXPECT_EQ(later, silent);
            EXPECT_EQ(sim.RequestCount(), before) << "a read of the lost node went to the wire";
            sim.ClearFaults();
            EXPECT_NE(engine.ReadCell("U51", &value), 0) << "held until connected anew";
            ASSERT_TRUE(engine.StopNodeguard());
            foundation::CCompatChecker checker;
            BSTR text = nullptr;
            ASSERT_EQ(engine.NodeReconnect(checker, &text, 1, channel), 0) << engine.ErrorText();
            SysFreeString(text);
            EXPECT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
        } else {
            EXPECT_NE(later, 0);
            EXPECT_GT(sim.RequestCount(), before) << "the lost node's reads never went to the wire again";
            ASSERT_TRUE(engine.StopNodeguard());
        }
    }
}

// While the guard watches, a thread whose own transfer went unanswered does not send the next one
// (a capture's stop written right after its status read failed): whatever its kind, it fails at
// once with that failure. A write the caller wants tried (a disable) is sent all the same.
TEST_F(NodeGuardTest, TransfersAfterTheThreadsOwnUnansweredOneFailWithIt) {
    ASSERT_NO_FATAL_FAILURE(GuardedThenSilent());
    uint32_t value = 0;
    const int silent = engine.ReadCell("U51", &value);
    ASSERT_NE(silent, 0);
    ExpectOwnNextTransfersFail(silent);
    ASSERT_TRUE(engine.StopNodeguard());
}

// The guard's own probe of a quiet node goes unanswered while a read waits for the node: the read
// fails at once with the probe's failure instead of waiting out the silence again. Past the
// guard's limit (factor 1, as after a serial configuration) that probe was the failed exchange:
// the loss is told at once, without a second one; before the limit nothing is told yet.
TEST_F(NodeGuardTest, AReadQueuedBehindTheGuardsUnansweredProbeFailsAtOnce) {
    struct Case {
        uint8_t lifeTimeFactor;
        bool lostAfterTheProbe;
    };
    for (const Case& c : {Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(int(c.lifeTimeFactor));
        ASSERT_NO_FATAL_FAILURE(AnsweringWithFactor(c.lifeTimeFactor));
        // A probe that takes long enough for the read to be waiting for the node meanwhile.
        ASSERT_EQ(Serial().Rtu().SetTimeout(1000, nullptr, nullptr), 0);
        // What one probe of a silent node costs on the wire.
        Silence();
        uint64_t before = sim.RequestCount();
        uint8_t byte = 0;
        ASSERT_NE(Serial().Rtu().SdoUpload(1, 40, 1, &byte), 0);
        const uint64_t probeCost = sim.RequestCount() - before;
        ASSERT_GT(probeCost, 0u);
        sim.ClearFaults();

        ASSERT_NO_FATAL_FAILURE(GuardedThenSilent());
        // The arming read still counts; a guard period starts with nothing heard.
        Step(2000);
        before = sim.RequestCount();
        clock.Advance(2001);
        ASSERT_TRUE(WaitFor([&] { return sim.RequestCount() > before; })) << "no probe";
        int rc = 0;
        bool unanswered = false;
        std::thread reader([&] {
            uint32_t read = 0;
            rc = engine.ReadCell("U51", &read, 0, -1, &unanswered);
        });
        reader.join();
        EXPECT_NE(rc, 0);
        EXPECT_TRUE(unanswered);
        if (c.lostAfterTheProbe) {
            std::vector<std::pair<uintptr_t, intptr_t>> posted;
            ASSERT_TRUE(WaitFor([&] {
                for (const auto& m : Posted()) posted.push_back(m);
                return !posted.empty();
            }));
            ExpectToldLost(posted);
        } else {
            Step(0);
            EXPECT_TRUE(Posted().empty());
        }
        EXPECT_EQ(sim.RequestCount() - before, probeCost) << "a transfer waited on the silent wire again";
        ASSERT_TRUE(engine.StopNodeguard());
    }
}

// Another thread's read went unanswered, and a guard period began with nothing heard since. Past
// the limit (factor 1, as after a serial configuration) the guard does not ping the node, which
// would only wait out the silence again before the loss: the unanswered read stands for the failed
// ping. Before the limit (factor 3) the ping goes out, and a node that answers it stays.
TEST_F(NodeGuardTest, NoPingPastTheLimitAfterTrafficThatWentUnanswered) {
    struct Case {
        uint8_t lifeTimeFactor;
        bool answersThePing;
    };
    for (const Case& c : {Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(int(c.lifeTimeFactor));
        ASSERT_NO_FATAL_FAILURE(AnsweringWithFactor(c.lifeTimeFactor));
        ASSERT_NO_FATAL_FAILURE(GuardedThenSilent());
        uint32_t value = 0;
        ASSERT_NE(engine.ReadCell("U51", &value), 0);
        if (c.answersThePing) sim.ClearFaults();
        const uint64_t before = sim.RequestCount();
        // A period starts at +2000 with nothing heard; its deadline passes at +4000, past the
        // limit of factor 1 and before that of factor 3.
        Step(2000);
        EXPECT_TRUE(Posted().empty());
        Step(2001);
        const auto posted = Posted();
        if (c.answersThePing) {
            EXPECT_TRUE(posted.empty());
            EXPECT_GT(sim.RequestCount(), before) << "no ping before the limit";
            Step(2000);
            EXPECT_TRUE(Posted().empty()) << "the node answered the ping";
        } else {
            ExpectToldLost(posted);
            EXPECT_EQ(sim.RequestCount(), before) << "the guard asked the silent node again";
        }
        ASSERT_TRUE(engine.StopNodeguard());
    }
}

// The drive falls silent before the guard first arms it: an arming left unanswered for longer than
// the limit is the failed exchange, and the loss is told at once (not a pass later, when reads that
// came meanwhile would have gone to the wire); the reads that follow fail at once.
TEST_F(NodeGuardTest, AnArmingLeftUnansweredPastTheLimitTellsTheLossAtOnce) {
    WithNode([](CNodo& n) { return n.lifeTimeFactor = 1; });
    // The drive's last answer came just before: the guard's first look finds it alive.
    uint32_t value = 0;
    ASSERT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
    Silence();
    uint64_t before = sim.RequestCount();
    uint16_t word = 0;
    ASSERT_NE(Serial().Rtu().ReadRegisters(40, 1, &word, 1), 0);
    const uint64_t armCost = sim.RequestCount() - before;

    before = sim.RequestCount();
    ASSERT_TRUE(engine.StartNodeguard());
    ASSERT_TRUE(WaitFor([&] { return sim.RequestCount() > before; })) << "no arming";
    // The arming waits out the silence past the limit (guard time 2000 ms, factor 1).
    clock.Advance(2001);
    // The guard holds the node while it arms it: the node is lost as soon as the guard lets go.
    EXPECT_EQ(WithNode([](CNodo& n) { return n.guardState & 0x7F; }), 1) << "not lost before the next pass";
    std::vector<std::pair<uintptr_t, intptr_t>> posted;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& m : Posted()) posted.push_back(m);
        return posted.size() >= 2;
    }));
    ExpectToldLost(posted);
    EXPECT_EQ(posted[1], (std::pair<uintptr_t, intptr_t>{4, Detail(1)}));
    EXPECT_EQ(sim.RequestCount() - before, armCost) << "the silent node was asked again";
    EXPECT_NE(engine.ReadCell("U51", &value), 0);
    EXPECT_EQ(sim.RequestCount() - before, armCost) << "a read of the lost node went to the wire";
}

TEST_F(NodeGuardTest, TrafficKeepsTheNodeAliveWithoutPings) {
    // What one read of each kind costs on the wire, measured before the guard runs.
    uint32_t value = 0;
    uint8_t bytes[4] = {};
    const std::vector<std::function<int()>> traffic = {
        [&] { return engine.ReadCell("U51", &value); },
        [&] { return engine.WriteCell("W30", &value); },
        [&] { return engine.ReadModbusBytes(kA10, 4, bytes, 1, channel); },
    };
    std::vector<uint64_t> cost;
    for (const auto& transfer : traffic) {
        const uint64_t before = sim.RequestCount();
        ASSERT_EQ(transfer(), 0) << engine.ErrorText();
        cost.push_back(sim.RequestCount() - before);
    }
    ASSERT_TRUE(engine.StartNodeguard());
    Step(0);
    Step(0);
    Posted();
    for (size_t kind = 0; kind < traffic.size(); ++kind) {
        const uint64_t before = sim.RequestCount();
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(traffic[kind](), 0) << kind << ": " << engine.ErrorText();
            Step(1500);
        }
        // Only the test's own transfers went out: the guard never had to ask the node itself.
        EXPECT_EQ(sim.RequestCount() - before, 6 * cost[kind]) << kind;
    }
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(WithNode([](CNodo& n) { return n.guardState & 0x7F; }), 5);
}

TEST_F(NodeGuardTest, BootLoaderNodesAreNotGuarded) {
    WithNode([](CNodo& n) {
        n.softwareCode = 1;
        return 0;
    });
    Silence();
    ASSERT_TRUE(engine.StartNodeguard());
    for (int i = 0; i < 4; ++i) Step(5000);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardArmed); }), 0);
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardState); }), 0x80);
}

TEST_F(NodeGuardTest, GuardTimeZeroIsNeverLost) {
    WithNode([](CNodo& n) {
        n.guardTimeMs = 0;
        return 0;
    });
    ASSERT_TRUE(engine.StartNodeguard());
    Step(0);
    Silence();
    for (int i = 0; i < 4; ++i) Step(10000);
    for (const auto& [code, detail] : Posted()) EXPECT_EQ(code, 4u) << detail;
    EXPECT_NE(WithNode([](CNodo& n) { return n.guardState & 0x7F; }), 1);
}

// A guard that waits for a node someone else holds leaves that wait when told to stop, and the
// stop returns only once the thread has ended.
TEST_F(NodeGuardTest, StopEndsAGuardThatWaitsForAHeldNode) {
    CNodo& node = Node(1);
    // Longer than any test may run: only the stop request can end the guard's wait.
    WithNode([](CNodo& n) {
        n.lockTimeoutMs = 3600 * 1000;
        return 0;
    });
    ASSERT_TRUE(engine.StartNodeguard());
    Step(0);
    ASSERT_TRUE(node.Lock());
    // Several pass pauses: the guard's next pass is waiting for the node now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const uint64_t passes = engine.NodeguardPassCount();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] { stopped = engine.StopNodeguard(); });
    // The interrupted pass ends while the node is still held.
    EXPECT_TRUE(WaitFor([&] { return engine.NodeguardPassCount() > passes; }));
    EXPECT_FALSE(stopped.load());  // the guard's last act, disarming the node, needs the node
    node.Unlock();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(engine.NodeguardRunning());
    EXPECT_EQ(WithNode([](CNodo& n) { return int(n.guardArmed); }), 0);
    // It can be started and stopped again.
    ASSERT_TRUE(engine.StartNodeguard());
    EXPECT_TRUE(engine.StopNodeguard());
    EXPECT_FALSE(engine.NodeguardRunning());
}

TEST_F(NodeGuardTest, DeleteAllNodesWaitsForAGuardThatDidNotStopInTime) {
    // Shorter lock waits keep the test quick; set before the guard thread reads them.
    WithNode([](CNodo& n) {
        n.lockTimeoutMs = 1500;
        return 0;
    });
    ASSERT_TRUE(engine.StartNodeguard());
    CNodo& node = Node(1);
    ASSERT_TRUE(node.Lock());
    // The guard's next pass waits for the node the test holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    engine.DeleteAllNodes();
    // The node (still held by this thread) is gone: the guard must have ended before it was freed.
    EXPECT_FALSE(engine.NodeguardRunning());
    EXPECT_EQ(engine.NodeCount(), 0);
}

TEST_F(NodeGuardTest, ConnectingANodeStopsTheGuardBeforeTheTableChanges) {
    WithNode([](CNodo& n) {
        n.lockTimeoutMs = 1000;
        return 0;
    });
    ASSERT_TRUE(engine.StartNodeguard());
    // The guard's pass waits for the node the test holds while the second node is connected: the
    // table must not change under that pass.
    CNodo& first = Node(1);
    ASSERT_TRUE(first.Lock());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Connect(2);
    first.Unlock();
    EXPECT_FALSE(engine.NodeguardRunning());
    EXPECT_EQ(engine.NodeCount(), 2);
    ASSERT_TRUE(engine.StartNodeguard());
    Step(0);
    Step(0);
    CNodo& second = Node(2);
    ASSERT_TRUE(second.Lock());
    EXPECT_EQ(second.guardArmed, 1);
    second.Unlock();
}

// The same guard through the communication box: a silent drive fails its re-arming read.
class BoxNodeGuardTest : public NodeGuardTest {
  protected:
    BoxNodeGuardTest() { box = true; }
};

TEST_F(BoxNodeGuardTest, SilentDriveIsLostAndRecovers) {
    ASSERT_TRUE(engine.StartNodeguard());
    Step(0);
    Step(0);
    // Arming the box records no result: the first ping after the guard time is the first sign of life.
    EXPECT_TRUE(Posted().empty());
    Step(2001);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
    Silence();
    Step(2001);
    Step(3999);  // 6000 ms after the last sign of life
    EXPECT_TRUE(Posted().empty());
    Step(1);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    ExpectToldLost(posted);
    EXPECT_EQ(posted[1], (std::pair<uintptr_t, intptr_t>{4, Detail(1)}));

    sim.ClearFaults();
    // The box may have dropped its socket: the next transfer connects it again.
    uint32_t value = 0;
    ASSERT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
    Step(100);
    Step(100);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
}

// A read that went unanswered behind the box waited out the box's whole time-out: once that long
// passed without an answer, the node is told lost as a serial node is after its answer time-out,
// without the guard's limit (2000 ms x 3) and without a re-arming ping that would wait out the
// silence once more; also while another thread holds the node. The socket is closed with the loss
// (a peer that went away leaves it dead), and the next transfer of a drive that answers again
// connects anew and brings the node back.
TEST_F(BoxNodeGuardTest, UnansweredTrafficIsToldLostAfterTheBoxTimeOut) {
    const int64_t boxTimeout = static_cast<CBoxChannelDriver&>(Driver()).Box().BoxTimeout();
    ASSERT_LT(boxTimeout, 2000 * 3);
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "held by another thread" : "free");
        ASSERT_NO_FATAL_FAILURE(AnsweringAgain());
        ASSERT_TRUE(engine.StartNodeguard());
        Step(0);
        Step(0);
        // The box's arming records no result: its first ping is the first sign of life.
        Step(2001);
        ASSERT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
        Silence();
        uint32_t value = 0;
        bool unanswered = false;
        ASSERT_NE(engine.ReadCell("U51", &value, 0, -1, &unanswered), 0);
        ASSERT_TRUE(unanswered);
        const uint64_t requests = sim.RequestCount();
        Step(boxTimeout);
        EXPECT_TRUE(Posted().empty()) << "told before the box's time-out passed";
        if (heldElsewhere) {
            CNodo& node = Node(1);
            ASSERT_TRUE(node.Lock());
            clock.Advance(1);
            EXPECT_TRUE(WaitFor([&] { return !Delivered(kGuardMessage).empty(); }));
            node.Unlock();
            EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{1001, Detail(1)}}));
            Step(0);
            EXPECT_TRUE(Posted().empty()) << "told twice";
        } else {
            Step(1);
            EXPECT_EQ(Posted(),
                      (std::vector<std::pair<uintptr_t, intptr_t>>{{1001, Detail(1)}, {4, Detail(1)}}));
        }
        EXPECT_EQ(WithNode([](CNodo& n) { return n.guardState & 0x7F; }), 1);
        EXPECT_EQ(sim.RequestCount(), requests) << "the guard asked the silent node again";
        EXPECT_FALSE(static_cast<CBoxChannelDriver&>(Driver()).Box().IsConnected());

        sim.ClearFaults();
        ASSERT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
        Step(100);
        Step(100);
        EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
        ASSERT_TRUE(engine.StopNodeguard());
    }
}

// Behind the box as well, a thread whose own transfer went unanswered does not send the next one
// while the guard has not told the loss yet: it fails at once instead of waiting out the box's
// time-out once more. Skipping them does not keep the loss from being told once the box's time-out
// passed; from then on a transfer goes to the wire again, on a socket made anew.
TEST_F(BoxNodeGuardTest, TransfersAfterTheThreadsOwnUnansweredOneFailWithItUntilTheLossIsTold) {
    const int64_t boxTimeout = static_cast<CBoxChannelDriver&>(Driver()).Box().BoxTimeout();
    ASSERT_TRUE(engine.StartNodeguard());
    Step(0);
    Step(0);
    // The box's arming records no result: its first ping is the first sign of life.
    Step(2001);
    ASSERT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
    Silence();
    uint32_t value = 0;
    const int silent = engine.ReadCell("U51", &value);
    ASSERT_NE(silent, 0);
    ExpectOwnNextTransfersFail(silent);

    Step(boxTimeout);
    EXPECT_TRUE(Posted().empty()) << "told before the box's time-out passed";
    uint64_t before = sim.RequestCount();
    EXPECT_EQ(engine.ReadCell("U51", &value), silent);
    EXPECT_EQ(sim.RequestCount(), before) << "sent to the node that left one unanswered, its loss not told";

    Step(1);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{1001, Detail(1)}, {4, Detail(1)}}));
    EXPECT_FALSE(static_cast<CBoxChannelDriver&>(Driver()).Box().IsConnected());
    before = sim.RequestCount();
    EXPECT_NE(engine.ReadCell("U51", &value), 0);
    EXPECT_GT(sim.RequestCount(), before) << "a read after the told loss was not sent";
    sim.ClearFaults();
    ASSERT_EQ(engine.ReadCell("U51", &value), 0) << engine.ErrorText();
    Step(100);
    Step(100);
    EXPECT_EQ(Posted(), (std::vector<std::pair<uintptr_t, intptr_t>>{{4, Detail(5)}}));
    ASSERT_TRUE(engine.StopNodeguard());
}

}  // namespace

namespace {

// The firmware download stops the guard from its own thread while the window thread starts and
// pauses it; the guard's thread object is never used by both at once (the sanitizer runs see it).
TEST(NodeGuardThread, StartAndStopFromTwoThreadsAtOnce) {
    CMain engine(0);
    std::thread window([&engine] {
        for (int i = 0; i < 30; ++i) {
            engine.StartNodeguard();
            engine.PauseNodeguard();
        }
    });
    std::thread download([&engine] {
        for (int i = 0; i < 30; ++i) engine.StopNodeguard();
    });
    window.join();
    download.join();
    EXPECT_TRUE(engine.StartNodeguard());
    EXPECT_TRUE(engine.StopNodeguard());
    EXPECT_FALSE(engine.NodeguardRunning());
}

}  // namespace
