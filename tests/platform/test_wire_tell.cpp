// The wire tell: a wait on the wire begun on the window thread is told once, with its name, by the
// handler of the program (a log line) or of the test; the same wait elsewhere, one that reaches no
// wire, a join of a thread that has ended, and the test body's own work outside events are not.
#include "platform/WireTell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/LockCheck.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/ThreadLog.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Runs the steps on a thread marked as the window thread; what was told meanwhile.
std::vector<std::string> OnWindowThread(const std::function<void()>& steps) {
    const testsupport::ExpectWireTells expected;
    std::thread([&] {
        platform::MarkWindowThread();
        steps();
    }).join();
    return expected.Told();
}

TEST(WireTell, WaitsOnTheWireBegunOnTheWindowThreadAreToldOnce) {
    struct Case {
        const char* what;
        std::function<void()> steps;
        std::vector<std::string> told;
    } cases[] = {
        {"a read",
         [] { const platform::WireCall wire("ReadCell", true, "ControlWord"); },
         {"ReadCell ControlWord"}},
        {"a read inside a group's run: told with the outer call",
         [] {
             const platform::WireCall group("GroupExecuteOnce");
             const platform::WireCall read("ReadCell", true, "ControlWord");
         },
         {"GroupExecuteOnce"}},
        {"two calls one after the other",
         [] {
             { const platform::WireCall stop("GroupStop"); }
             { const platform::WireCall remove("GroupRemove"); }
         },
         {"GroupStop", "GroupRemove"}},
        {"a call that reaches no wire (an offline drive)",
         [] { const platform::WireCall wire("ReadCell", false); },
         {}},
        {"a path still to be moved, by name",
         [] {
             const platform::TellAllowance allowed("connecting");
             const platform::WireCall wire("IdentifyNode");
         },
         {"IdentifyNode (allowed as connecting)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OnWindowThread(c.steps), c.told);
    }
}

TEST(WireTell, TheSameCallsOffTheWindowThreadAreNotTold) {
    const testsupport::ExpectWireTells expected;
    std::thread([] {
        const platform::WireCall wire("ReadCell", true, "ControlWord");
        EXPECT_TRUE(platform::ThisThreadOnWire());
    }).join();
    EXPECT_EQ(expected.Told(), std::vector<std::string>{});
}

// A wait for a peer's answer on a socket, the lowest wire there is, tells outside any engine call.
TEST(WireTell, AWaitOnASocketIsToldToo) {
    platform::TcpListener listener;
    platform::TcpSocket client, server;
    ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0) << listener.LastErrorText();
    ASSERT_EQ(client.Connect("127.0.0.1", listener.Port(), 5000), 0) << client.LastErrorText();
    ASSERT_EQ(listener.Accept(server, 5000), 1);
    const auto told = OnWindowThread([&] {
        char byte = 0;
        EXPECT_EQ(client.RecvSome(&byte, 1, 0), 0);
    });
    EXPECT_EQ(told, std::vector<std::string>{"a wait for a peer's answer"});
}

// A join waits on the wire only while the thread, which has talked to a drive, still runs.
TEST(WireTell, AJoinOfAThreadOnTheWireIsToldWhileItRuns) {
    struct Case {
        const char* what;
        bool onWire;
        bool endedFirst;
        std::vector<std::string> told;
    } cases[] = {
        {"on the wire, still running", true, false, {"join of the thread wire worker"}},
        {"on the wire, ended before the join", true, true, {}},
        {"never on the wire", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Thread worker;
        std::binary_semaphore ready{0};
        ASSERT_TRUE(worker.Start("wire worker", [&](platform::StopToken& token) {
            if (c.onWire) platform::NoteThisThreadOnWire();
            ready.release();
            token.WaitForStop(platform::kInfinite);
        }));
        ready.acquire();
        if (c.endedFirst) {
            worker.RequestStop();
            while (worker.IsRunning()) std::this_thread::yield();
        }
        const auto told = OnWindowThread([&] {
            // The stop is asked from elsewhere a little later: the body still runs when the join
            // begins.
            std::thread stopper;
            if (!c.endedFirst)
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    worker.RequestStop();
                });
            worker.Join();
            if (stopper.joinable()) stopper.join();
        });
        EXPECT_EQ(told, c.told);
    }
}

// In a test program the test body's own work on the window thread, outside events, is the test's;
// what the windows do while they serve an event is told.
TEST(WireTell, TheTestsOwnHandsAreNotTheWindows) {
    const auto told = OnWindowThread([] {
        platform::TestHandsOnWindowThread(true);
        { const platform::WireCall set_up("ReadCell", true, "set-up"); }
        {
            const platform::WindowEventScope serving;
            const platform::WireCall handler("ReadCell", true, "handler");
        }
        platform::TestHandsOnWindowThread(false);
    });
    EXPECT_EQ(told, std::vector<std::string>{"ReadCell handler"});
}

// The program's own handler: one line in its log naming the call, and the call goes on.
TEST(WireTell, TheProgramLogsOneLineNamingTheCall) {
    std::vector<std::string> lines;
    platform::SetThreadLogSink([&](const std::string& line) { lines.push_back(line); });
    const platform::WireTellHandler testHandler = platform::SetWireTellHandler({});
    bool ran = false;
    std::thread([&] {
        platform::MarkWindowThread();
        const platform::WireCall wire("WriteCell", true, "ControlWord");
        ran = true;
    }).join();
    platform::SetThreadLogSink(nullptr);
    // The test programs' handler again (TestEnvironment.cpp installs it at start-up).
    platform::SetWireTellHandler(testHandler);
    EXPECT_TRUE(ran);
    EXPECT_EQ(lines, std::vector<std::string>{"the window thread waits on the wire: WriteCell ControlWord"});
}

}  // namespace
