// The function generator pages' drive work without their windows, on the simulated drive in
// simulated time: what the generator's start writes, the set-point handshake of a profile move,
// repeated moves and their end, and the stop worker with a drive that never stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/FunctionGenerator.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/StimulusStart.h"
#include "foundation/XmlDocument.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/drive/SimDriveFixture.h"
#include "tests/support/SimCellPort.h"

using namespace drive;

namespace {

// A drive object on the simulated drive in simulated time.
class GeneratorDrive : public drivetest::SimDriveTest {
  protected:
    // The table tests also call TearDown and SetUp by hand, to give each row a newly started
    // drive.
    void SetUp() override { Start(); }
    // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test goes
    // on with its next line.
    void Apply(const std::string& text) {
        std::string error;
        ASSERT_TRUE(model->ApplySwitch(text, &error)) << error;
    }
    // The mode set and its display followed, the drive enabled.
    void Prepare(int mode) {
        // The order matters: the drive is enabled only after the display shows the new mode, as
        // the mode write alone does not prove that the drive has changed over.
        ASSERT_EQ(qd->WriteCell("ModeOfOperation", static_cast<uint32_t>(mode)), 0);
        ASSERT_TRUE(WaitFor([&] { return model->ReadValue("ModeOfOperationDisplay") == mode; }));
        ASSERT_EQ(qd->EnableDrive(), 0);
        ASSERT_TRUE(Enabled());
    }
    // from is an index into the model's list of writes. Tests take the list's size before an
    // action and pass it here, so writes from the preparation are left out. The values keep the
    // order in which they were written.
    std::vector<int64_t> ValuesOf(const std::string& name, size_t from = 0) {
        std::vector<int64_t> out;
        for (const auto& [n, v] : WritesSince(from))
            if (n == name) out.push_back(v);
        return out;
    }
};

TEST(FunctionGeneratorValues, AmplitudeAndStepFrequency) {
    // The text is divided by the unit: 1.5 / 0.5 gives 3. Text that is no number and a unit of
    // zero give no value at all, not a zero amplitude.
    EXPECT_EQ(GeneratorAmplitude(0.5, "1.5"), 3);
    EXPECT_EQ(GeneratorAmplitude(0.5, "-1.5"), -3);
    EXPECT_EQ(GeneratorAmplitude(0.1, "0.7"), 7);  // rounded, not truncated to 6
    EXPECT_EQ(GeneratorAmplitude(0.5, "abc"), std::nullopt);
    EXPECT_EQ(GeneratorAmplitude(0.0, "1"), std::nullopt);
    // 100 / 1e-9 is 1e11, which does not fit into 32 bits, so it is turned down and not cut short.
    EXPECT_EQ(GeneratorAmplitude(1e-9, "100"), std::nullopt);
    // The result is 1000 divided by the argument: 1000 / 250 = 4. For 3000 the quotient is below
    // one and becomes 0; zero and negative arguments give 0 as well, without a division by zero.
    EXPECT_EQ(StepFrequency(250), 4);
    EXPECT_EQ(StepFrequency(0), 0);
    EXPECT_EQ(StepFrequency(-5), 0);
    EXPECT_EQ(StepFrequency(3000), 0);
    // Codes 10, 20 and 30 share mode -127, while 40 and 50 have modes of their own. The code 7 is
    // none of these and gives 0.
    const std::pair<int32_t, int32_t> modes[] = {{10, -127}, {20, -127}, {30, -127},
                                                 {40, 3},    {50, 1},    {7, 0}};
    for (const auto& [code, mode] : modes) EXPECT_EQ(GeneratorMode(code), mode) << code;
    EXPECT_EQ(GeneratorQuantity(10), 1);
    EXPECT_EQ(GeneratorQuantity(20), 3);
    EXPECT_EQ(GeneratorQuantity(30), 0);
    // Code 40 has a mode but no quantity, and -1 says so, because 0 is already the quantity of
    // code 30.
    EXPECT_EQ(GeneratorQuantity(40), -1);
}

TEST_F(GeneratorDrive, TheGeneratorStartWritesItsFourValuesAndTheAxisRuns) {
    struct Case {
        int32_t code;
        // An absent frequency and a zero one differ: the row with 0 expects RefFrequenza to be
        // written as 0, the row with nullopt expects no such write.
        std::optional<int32_t> frequency;
        std::vector<std::pair<std::string, int64_t>> written;
    };
    const Case cases[] = {
        {10,
         4,
         {{"TuningRegulatorCommand", 10}, {"RefAmpiezza", 3000}, {"RefFrequenza", 4}, {"RefSelector", 2}}},
        {20,
         0,
         {{"TuningRegulatorCommand", 20}, {"RefAmpiezza", 3000}, {"RefFrequenza", 0}, {"RefSelector", 2}}},
        {30, std::nullopt, {{"TuningRegulatorCommand", 30}, {"RefAmpiezza", 3000}, {"RefSelector", 2}}},
    };
    // Once is enough for all three rows, since codes 10, 20 and 30 run in the same mode.
    Prepare(-127);
    for (const Case& c : cases) {
        const size_t from = model->Writes().size();
        CGeneratorStart start;
        start.applyTo = c.code;
        start.amplitude = 3000;
        start.frequency = c.frequency;
        start.reference = 2;
        EXPECT_EQ(StartFunctionGenerator(*qd, start), "") << c.code;
        // Compares names, values and order together. RefSelector comes last, so the command and
        // the amplitude are in the drive before the reference is switched over.
        EXPECT_EQ(WritesSince(from), c.written) << c.code;
        EXPECT_TRUE(Moving()) << c.code;
        // Brings the axis to rest between rows. Otherwise the next row could find it moving from
        // the start before and pass without having started anything.
        ASSERT_EQ(qd->WriteCell("RefSelector", 1), 0);
        EXPECT_FALSE(Moving()) << c.code;
    }
    // A refused amplitude names itself; the reference is not written.
    Apply("refuse-write=RefAmpiezza");
    const size_t from = model->Writes().size();
    CGeneratorStart start;
    start.applyTo = 10;
    start.reference = 2;
    EXPECT_EQ(StartFunctionGenerator(*qd, start), "Amplitude write error");
    EXPECT_TRUE(ValuesOf("RefSelector", from).empty());
}

TEST_F(GeneratorDrive, TheSetPointHandshakeAndItsTimeOut) {
    ASSERT_EQ(qd->WriteCell("ProfileVelocity", 5000), 0);
    Prepare(1);
    ASSERT_EQ(qd->WriteCell("TargetPosition", 2000), 0);
    CMoveWorker worker(clock);
    std::string result = "unset";
    size_t from = model->Writes().size();
    // The worker's function writes result by reference, so the test reads it only after Join.
    ASSERT_TRUE(worker.Start(*qd, "move", [&](CMoveWorker& w) { result = SetPointHandshake(*qd, w, true); }));
    worker.Join();
    EXPECT_EQ(result, "");
    // In the CiA 402 controlword 0x10 announces a new set-point, 0x20 asks for it at once and 0x40
    // makes it relative. The handshake raises the word to 0x7F and then takes away only 0x10,
    // leaving 0x6F.
    EXPECT_EQ(ValuesOf("controlword", from), (std::vector<int64_t>{0x7F, 0x6F}));
    // 0x400 is the target reached bit of the CiA 402 statusword. The position is compared only
    // after it is set, as the handshake returns without waiting for the move to finish.
    EXPECT_TRUE(WaitFor([&] { return (model->ReadValue("statusword").value_or(0) & 0x400) != 0; }));
    EXPECT_NEAR(static_cast<double>(model->ReadValue("ActualPositionClosed").value_or(0)), 2000.0, 1.0);

    // In profile velocity no set-point is acknowledged: 2 s, then the bit goes down anyway.
    ASSERT_EQ(qd->WriteCell("ModeOfOperation", 3), 0);
    ASSERT_TRUE(WaitFor([&] { return model->ReadValue("ModeOfOperationDisplay") == 3; }));
    from = model->Writes().size();
    // Taken from the simulated clock that the worker also uses, so the 2000 ms below are simulated
    // time and do not depend on the speed of the machine.
    const int64_t started = clock.NowMs();
    ASSERT_TRUE(
        worker.Start(*qd, "move", [&](CMoveWorker& w) { result = SetPointHandshake(*qd, w, false); }));
    worker.Join();
    EXPECT_EQ(result, "Set-point not acknowledged in time");
    EXPECT_GE(clock.NowMs() - started, 2000);
    // With false as the last argument the relative bit 0x40 is missing: 0x3F, then 0x2F. The
    // second write must come although the wait failed, or the set-point bit would stay up in the
    // drive.
    EXPECT_EQ(ValuesOf("controlword", from), (std::vector<int64_t>{0x3F, 0x2F}));
}

TEST_F(GeneratorDrive, RepeatedMovesAlternateTheirSignAndEndWhenTheDriveStops) {
    ASSERT_EQ(qd->WriteCell("ProfileVelocity", 20000), 0);
    ASSERT_EQ(qd->WriteCell("ProfileAcceleration", 200000), 0);
    Prepare(1);
    CMoveWorker worker(clock);
    // The failure callback runs on the worker's thread, hence the lock around the list.
    std::mutex mutex;
    std::vector<std::string> failures;
    // Starts at -1, a value that differs from the expected 0, so a worker that did not reach the
    // end of its function is noticed.
    std::atomic<int> ended{-1};
    const size_t from = model->Writes().size();
    CRepeatedMoves moves;
    moves.distance = 1000;
    moves.direction = 2;
    moves.delayMs = 100;
    ASSERT_TRUE(worker.Start(*qd, "moves", [&](CMoveWorker& w) {
        ended = RunRepeatedMoves(*qd, w, moves, [&](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(text);
        });
    }));
    // Four targets cover two full changes of sign. No number of moves is set in the run, so it
    // would go on until something ends it.
    ASSERT_TRUE(WaitFor([&] { return ValuesOf("TargetPosition", from).size() >= 4; }, 120000));
    // Somebody else disables the drive: the worker sees it leave operation enabled and ends.
    ASSERT_EQ(model->WriteValue("controlword", 0), drivesim::Refusal::None);
    ASSERT_TRUE(WaitFor([&] { return !worker.Running(); }, 60000));
    worker.Join();
    // A drive disabled from outside is an ordinary end: the run returns 0 and reports no failure
    // text.
    EXPECT_EQ(ended.load(), 0);
    EXPECT_TRUE(failures.empty());
    const std::vector<int64_t> targets = ValuesOf("TargetPosition", from);
    // Direction 2 begins with the positive distance, so even indexes hold 1000 and odd ones -1000.
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(targets[i], i % 2 == 0 ? 1000 : -1000) << i;
    EXPECT_FALSE(Enabled());
}

TEST_F(GeneratorDrive, RepeatedMovesStoppedByThePageWriteNothingAfterTheStop) {
    Prepare(1);
    CMoveWorker worker(clock);
    CRepeatedMoves moves;
    moves.distance = 5000;
    moves.direction = 1;
    const size_t from = model->Writes().size();
    ASSERT_TRUE(worker.Start(
        *qd, "moves", [&](CMoveWorker& w) { RunRepeatedMoves(*qd, w, moves, [](const std::string&) {}); }));
    // Waits until the first move is under way, so the stop below meets a run in progress and not
    // one about to begin.
    ASSERT_TRUE(WaitFor([&] { return ValuesOf("controlword", from).size() >= 3; }, 60000));
    // Direction 1 gives the distance a negative sign: 5000 becomes a target of -5000.
    EXPECT_EQ(ValuesOf("TargetPosition", from).front(), -5000);
    EXPECT_EQ(DisableTuningMove(*qd, worker), 0);
    const size_t stopped = model->Writes().size();
    // Simulated time moves on by 5 s to give a worker still alive the chance to write. The list of
    // writes must not grow during it.
    clock.Advance(5000);
    EXPECT_TRUE(WritesSince(stopped).empty());
    EXPECT_EQ(WritesSince(from).back(), std::make_pair(std::string("controlword"), int64_t{0}));
    EXPECT_FALSE(Enabled());
}

// The stop worker of each kind of move, with a drive that stops and one that never does.
TEST_F(GeneratorDrive, TheStopWorkerHaltsOrDisablesWithinItsBound) {
    struct Case {
        const char* name;
        int mode;
        int32_t applyTo;
        bool endless;
        const char* stopValue;
        int result;
        // False by default, so only the rows with a garbled answer need to name it.
        bool stopGarbledOnce = false;
    };
    // stopValue is the first thing the stop has to write, and it depends on the kind of move. A
    // result of 0 means the axis came to rest, 1 that the drive had to be disabled.
    const Case cases[] = {
        {"position", 1, 50, false, "controlword", 0},
        {"velocity", 3, 40, false, "TargetVelocity", 0},
        {"generator", -127, 10, false, "RefSelector", 0},
        {"position never ends", 1, 50, true, "controlword", 1},
        {"velocity never ends", 3, 40, true, "TargetVelocity", 1},
        // The answer to the stop came garbled: it is sent again, and the axis comes to rest.
        {"generator, the stop's answer garbled once", -127, 10, false, "RefSelector", 0, true},
        {"velocity, the stop's answer garbled once", 3, 40, false, "TargetVelocity", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so the fixture is taken down before it is
        // set up again. Without this a switch such as endless-move would carry over into the rows
        // after it.
        TearDown();
        SetUp();
        if (c.endless) Apply("endless-move");
        ASSERT_EQ(qd->WriteCell("ProfileVelocity", 1000), 0);
        Prepare(c.mode);
        if (c.mode == 1) {
            // The target is far away for a profile velocity of 1000, so the move is still running
            // when the stop begins.
            ASSERT_EQ(qd->WriteCell("TargetPosition", 1000000), 0);
            // 0x5F is the enabled word 0x0F with 0x10 for the new set-point and 0x40 for relative.
            // The word is written directly here, without the handshake.
            ASSERT_EQ(qd->WriteCell("controlword", 0x5F), 0);
        } else if (c.mode == 3) {
            ASSERT_EQ(qd->WriteCell("TargetVelocity", 3000), 0);
        } else {
            CGeneratorStart start;
            start.applyTo = c.applyTo;
            start.amplitude = 2000;
            start.reference = 2;
            ASSERT_EQ(StartFunctionGenerator(*qd, start), "");
        }
        // The axis has to be moving first; a stop of an axis at rest would pass without showing
        // anything.
        ASSERT_TRUE(Moving());
        if (c.stopGarbledOnce) {
            // The name stays in failing until the written hook takes it out at the first write.
            // That one answer fails, and the repeated stop gets through.
            port->failing.insert(c.stopValue);
            port->written = [&](const std::string& name, uint32_t, int) { port->failing.erase(name); };
        }
        CMoveWorker worker(clock);
        std::atomic<int> result{-1};
        const size_t from = model->Writes().size();
        // Filled on the worker's thread without a lock, which holds because the test reads it only
        // after Join.
        std::vector<std::string> told;
        const int64_t stoppedAt = clock.NowMs();
        ASSERT_TRUE(worker.Start(*qd, "stop", [&](CMoveWorker& w) {
            result = RunGeneratorStop(*qd, w, Cia402GeneratorStop(*qd, c.applyTo), kStopRestMs,
                                      [&](const std::string& text) { told.push_back(text); });
        }));
        worker.Join();
        // An axis that does not stop turns a second at most before the disable (once it turned
        // 5 s, some 22 000 inc), give or take one look at the drive.
        if (c.endless) {
            EXPECT_LE(clock.NowMs() - stoppedAt, int64_t{kStopRestMs + 500});
        }
        EXPECT_EQ(result.load(), c.result);
        // A stop that had to disable says so, once; one that brought the axis to rest says nothing.
        EXPECT_EQ(told, c.result == 1
                            ? std::vector<std::string>{"The drive did not come to rest in time: it was "
                                                       "disabled."}
                            : std::vector<std::string>{});
        const auto written = WritesSince(from);
        ASSERT_FALSE(written.empty());
        // This holds for the endless rows too: the ordinary stop is tried first, and the disable
        // comes only after it has not brought the axis to rest.
        EXPECT_EQ(written.front().first, c.stopValue);
        if (c.result == 1) {
            EXPECT_EQ(written.back(), std::make_pair(std::string("controlword"), int64_t{0}));
            EXPECT_FALSE(Enabled());
        } else {
            EXPECT_FALSE(Moving());
        }
    }
}

// The system-manager generator's start: each way it ends.
TEST_F(GeneratorDrive, TheSystemManagerStartWritesItsParametersThenTheReference) {
    struct Case {
        const char* name;
        const char* sim;  // a switch of the simulated drive ("" none)
        const char* variable;
        bool preTriggerNever;
        int result;
        // An asterisk accepts any text as long as it is not empty; other texts are compared as the
        // beginning of the message.
        const char* failure;
    };
    const Case cases[] = {
        {"started", "", "TestProfileVelocity", false, 0, ""},
        {"command refused", "refuse-always=SYS_CV_TN_FUNCTION_GENERATOR:2", "TestProfileVelocity", false, 1,
         "*"},
        // Failed once the command ran: the command is ended, and a drive that enabled itself for its
        // session is disabled (the text says so).
        {"no such variable", "", "NoSuchVariable", false, 1, "Error accessing parameter NoSuchVariable"},
        {"no 1500", "no-wait-status=SYS_CV_TN_FUNCTION_GENERATOR", "TestProfileVelocity", false, 1,
         "SYS_CV_TN_FUNCTION_GENERATOR did not finish in time"},
        {"capture never ready", "", "TestProfileVelocity", true, 1,
         "The capture did not start in time. The drive was disabled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (*c.sim != 0) Apply(c.sim);
        drive::CStimulusStart start;
        start.command = "SYS_CV_TN_FUNCTION_GENERATOR";
        // The first parameter exists in each row, and the second is the row's variable.
        // NoSuchVariable therefore fails when the command has already run and a parameter stands
        // before it in the list.
        start.parameters = {{"TestProfilePosition", 20000}, {c.variable, 4000}};
        start.reference = 1;
        // Atomic because the hooks count on the worker's thread. The capture must be started once
        // on success, and stopped once after each failure.
        std::atomic<int> captures{0}, stops{0};
        drive::CStimulusHooks hooks;
        hooks.startCapture = [&] { ++captures; };
        hooks.stopCapture = [&] { ++stops; };
        // The capture reports itself armed at once, so in the last row only the pre-trigger can
        // hold up the start.
        hooks.captureArmed = [] { return true; };
        const bool never = c.preTriggerNever;
        hooks.preTriggerPassed = [never] { return !never; };
        CMoveWorker worker(clock);
        std::string failure, caption;
        std::atomic<int> result{-1};
        const size_t from = model->Writes().size();
        const int64_t began = clock.NowMs();
        ASSERT_TRUE(worker.Start(*qd, "stimulus", [&](CMoveWorker& w) {
            result = RunStimulusStart(*qd, w, start, hooks, failure, caption);
        }));
        // The system manager's own thread waits in simulated time too, advancing it itself.
        ASSERT_TRUE(WaitInRealTime([&] { return !worker.Running(); }));
        worker.Join();
        EXPECT_EQ(result.load(), c.result);
        const std::vector<int64_t> references = ValuesOf("RefSelector", from);
        if (c.result == 0) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(captures.load(), 1);
            EXPECT_EQ(stops.load(), 0);
            // The reference appears exactly once, with the value from the start. It is what sets
            // the axis going, so the failure branch requires that it was not written at all.
            EXPECT_EQ(references, std::vector<int64_t>{1});
            EXPECT_EQ(ValuesOf("TestProfilePosition", from), std::vector<int64_t>{20000});
            // The test does not call Prepare, so a drive found enabled here was enabled in the
            // course of the start itself.
            EXPECT_TRUE(WaitFor([&] { return Enabled(); }));
        } else {
            // (A session the drive opened before the failure adds that the drive was disabled.)
            if (std::string(c.failure) != "*") {
                EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
            }
            EXPECT_FALSE(failure.empty());
            EXPECT_TRUE(references.empty()) << "no reference after a failure";
            EXPECT_EQ(stops.load(), 1) << "the capture is stopped";
            EXPECT_FALSE(Enabled()) << "nothing of a failed start moves";
            // A refused command did not run, so there is nothing to end. In the other failures
            // 1100 has to be the last command written.
            if (std::string(c.name) != "command refused") {
                EXPECT_EQ(ValuesOf("SystemManagerCommand", from).back(), 1100) << "its command ended";
            }
        }
        if (c.preTriggerNever) {
            // The wait for the pre-trigger lasts at least 30 s of simulated time before the start
            // gives up.
            EXPECT_GE(clock.NowMs() - began, 30000);
        }
        if (std::string(c.name) == "command refused") {
            EXPECT_EQ(caption, "System manager");
            // The command goes out before the parameters, so its refusal leaves them unwritten.
            EXPECT_TRUE(ValuesOf("TestProfilePosition", from).empty());
        }
    }
}

TEST_F(GeneratorDrive, AStoppedSystemManagerStartWritesNothingMore) {
    Apply("no-wait-status=SYS_CV_TN_FUNCTION_GENERATOR");
    drive::CStimulusStart start;
    start.command = "SYS_CV_TN_FUNCTION_GENERATOR";
    start.parameters = {{"TestProfilePosition", 20000}};
    start.reference = 1;
    drive::CStimulusHooks hooks;
    hooks.startCapture = [] {};
    // This worker runs on the system clock and not on the simulated one. Simulated time moved on
    // by the test cannot run out its wait for 1500 before the stop arrives.
    CMoveWorker worker(platform::SystemClock());
    std::string failure, caption;
    std::atomic<int> result{-1};
    const size_t from = model->Writes().size();
    ASSERT_TRUE(worker.Start(*qd, "stimulus", [&](CMoveWorker& w) {
        result = RunStimulusStart(*qd, w, start, hooks, failure, caption);
    }));
    // In the wait for 1500 (real time here): the page's stop ends it.
    ASSERT_TRUE(WaitFor([&] { return !ValuesOf("TestProfilePosition", from).empty(); }, 60000));
    // True means that the worker ended within the 2000 ms allowed. Its result is then 2, distinct
    // from 0 for started and 1 for failed.
    EXPECT_TRUE(worker.StopWorker(2000));
    EXPECT_EQ(result.load(), 2);
    EXPECT_TRUE(ValuesOf("RefSelector", from).empty());
}

// The safety table of the repeated moves: each moment of a run ended each way, with a drive that
// behaves and with the faults that make a stop hard. Every end leaves the axis at rest or the
// drive disabled, joins the workers, and nothing reaches the drive after the end's own writes.
TEST_F(GeneratorDrive, EveryEndOfRepeatedMovesLeavesTheAxisStill) {
    enum class Moment { InAMove, InTheDelay };
    enum class End { Stop, Disable, Destroy };
    // 271 is 0x10F, the enabled word with the CiA 402 halt bit 0x100. Refusing it takes away the
    // usual way to halt a position move, so the end has to find another.
    const char* faults[] = {"", "endless-move", "refuse-write=controlword:271"};
    for (const Moment moment : {Moment::InAMove, Moment::InTheDelay})
        for (const End end : {End::Stop, End::Disable, End::Destroy})
            for (const char* fault : faults) {
                SCOPED_TRACE(testing::Message() << "moment " << static_cast<int>(moment) << " end "
                                                << static_cast<int>(end) << " fault '" << fault << "'");
                // A move that never ends has no delay after it.
                if (moment == Moment::InTheDelay && std::string(fault) == "endless-move") continue;
                TearDown();
                SetUp();
                if (*fault != 0) Apply(fault);
                ASSERT_EQ(qd->WriteCell("ProfileVelocity", 2000), 0);
                Prepare(1);
                CMoveWorker moves(clock), stop(clock);
                CRepeatedMoves run;
                // A distance of 1000000 keeps the axis moving at velocity 2000 while the end is
                // carried out. With 100 the target is soon reached, and the delay of 3600000 ms,
                // an hour, then holds the worker there.
                run.distance = moment == Moment::InAMove ? 1000000 : 100;
                run.direction = 2;
                run.delayMs = 3600000;
                const size_t from = model->Writes().size();
                ASSERT_TRUE(moves.Start(*qd, "moves", [&](CMoveWorker& w) {
                    RunRepeatedMoves(*qd, w, run, [](const std::string&) {});
                }));
                // Under way: the new set-point given, and for the delay the target reached.
                ASSERT_TRUE(WaitFor([&] { return ValuesOf("controlword", from).size() >= 3; }, 60000));
                // For the delay the target reached bit must be set as well, since the controlword
                // writes show only that the move was given.
                if (moment == Moment::InTheDelay) {
                    ASSERT_TRUE(WaitFor(
                        [&] { return (model->ReadValue("statusword").value_or(0) & 0x400) != 0; }, 60000));
                }
                size_t ended = 0;
                switch (end) {
                    case End::Stop: {
                        // The fence is needed only when the worker did not end within 2 s. Join
                        // comes before the stop worker starts, so the two do not command the drive
                        // at the same time.
                        if (!moves.StopWorker(2000)) moves.Fence();
                        moves.Join();
                        std::atomic<int> result{-1};
                        ASSERT_TRUE(stop.Start(*qd, "stop", [&](CMoveWorker& w) {
                            result = RunGeneratorStop(*qd, w, Cia402GeneratorStop(*qd, kApplyProfilePosition),
                                                      5000, [](const std::string&) {});
                        }));
                        stop.Join();
                        // Each end takes this mark after its own writes, so the check at the
                        // bottom sees only what came later.
                        ended = model->Writes().size();
                        break;
                    }
                    case End::Disable:
                        moves.StopWorker(2000);
                        // The fence is set whether or not StopWorker succeeded. It holds back the
                        // worker and not qd, as the DisableDrive after it must still succeed.
                        moves.Fence();
                        moves.Join();
                        EXPECT_EQ(qd->DisableDrive(), 0);
                        ended = model->Writes().size();
                        break;
                    case End::Destroy:
                        // There is no StopWorker here: the fence alone has to get the worker out,
                        // even from the hour's delay, or Join would not return.
                        moves.Fence();
                        moves.Join();
                        EXPECT_EQ(qd->WriteCell("controlword", 0), 0);
                        ended = model->Writes().size();
                        break;
                }
                EXPECT_FALSE(moves.Running());
                EXPECT_FALSE(stop.Running());
                // Either condition is enough. An enabled drive at rest is a good end, and so is a
                // disabled one even if the model still reports movement.
                EXPECT_TRUE(!Enabled() || !Moving()) << "the axis still moves";
                clock.Advance(10000);
                EXPECT_TRUE(WritesSince(ended).empty()) << "written after the end";
            }
}

}  // namespace
