// The lock check: a lock whose holder waits on the wire while the window thread waits for it is
// reported, whichever of the two comes first, and once; a lock held without the wire, let go
// before the window takes it, held on the wire by the window itself, or never wanted by the
// window, is not.
#include "platform/LockCheck.h"
#include "platform/Socket.h"
#include "platform/TimedMutex.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::CheckedMutex;
using platform::TimedMutex;

// Both kinds of followed lock, taken and let go the same way.
struct Followed {
    explicit Followed(bool useTimed) : timed(useTimed) {}
    void Take() {
        if (timed)
            timedMutex.Lock();
        else
            checked.lock();
    }
    void Let() {
        if (timed)
            timedMutex.Unlock();
        else
            checked.unlock();
    }
    bool WindowWaiting() const {
        return timed ? timedMutex.Watch().WindowWaiting() : checked.Watch().WindowWaiting();
    }
    bool timed;
    CheckedMutex checked{"checked"};
    TimedMutex timedMutex{"timed"};
};

class LockCheck : public ::testing::TestWithParam<bool> {
  public:
    // A look for an answer on the wire that has none yet (it returns at once).
    void OnTheWire() {
        char byte = 0;
        EXPECT_EQ(client.RecvSome(&byte, 1, 0), 0);
    }

  protected:
    void SetUp() override {
        platform::EnableLockCheck();
        platform::ClearLockFaults();
        ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0) << listener.LastErrorText();
        ASSERT_EQ(client.Connect("127.0.0.1", listener.Port(), 5000), 0) << client.LastErrorText();
        ASSERT_EQ(listener.Accept(server, 5000), 1);
    }
    void TearDown() override {
        platform::ClearLockFaults();
        platform::EnableLockCheck(false);
    }
    // The window thread takes and lets go the lock, on a thread of its own.
    static std::thread WindowTakes(Followed& lock) {
        return std::thread([&lock] {
            platform::MarkWindowThread();
            lock.Take();
            lock.Let();
        });
    }

    platform::TcpListener listener;
    platform::TcpSocket client, server;
};

// Another thread holds the lock while the window thread waits for it; the holder waits on the wire
// before the window comes, after, or not at all.
TEST_P(LockCheck, AWindowWaitingWhileTheHolderIsOnTheWireIsReported) {
    struct Case {
        const char* what;
        bool wireBefore;
        bool wireAfter;
    } cases[] = {
        {"the holder on the wire before the window waits", true, false},
        {"the holder on the wire while the window waits", false, true},
        {"the holder never on the wire", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ClearLockFaults();
        Followed lock(GetParam());
        std::binary_semaphore held{0}, goOn{0};
        std::thread holder([&] {
            lock.Take();
            if (c.wireBefore) OnTheWire();
            held.release();
            goOn.acquire();
            if (c.wireAfter) OnTheWire();
            lock.Let();
        });
        held.acquire();
        std::thread window = WindowTakes(lock);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!lock.WindowWaiting() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        EXPECT_TRUE(lock.WindowWaiting());
        goOn.release();
        holder.join();
        window.join();
        const std::vector<std::string> faults = platform::LockFaults();
        if (!c.wireBefore && !c.wireAfter) {
            EXPECT_TRUE(faults.empty()) << faults.front();
            continue;
        }
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(GetParam() ? "'timed'" : "'checked'"), std::string::npos) << faults[0];
    }
}

TEST_P(LockCheck, NoWaitOfTheWindowBehindTheWireIsNoFault) {
    struct Case {
        const char* what;
        std::function<void(LockCheck&, Followed&)> steps;
    } cases[] = {
        {"let go after the wire, before the window takes it",
         [](LockCheck& t, Followed& lock) {
             std::thread([&] {
                 lock.Take();
                 t.OnTheWire();
                 lock.Let();
             }).join();
             WindowTakes(lock).join();
         }},
        {"held on the wire by the window thread itself",
         [](LockCheck& t, Followed& lock) {
             // The wire tell reports that one (test_wire_tell.cpp).
             const testsupport::ExpectWireTells expected;
             std::thread([&] {
                 platform::MarkWindowThread();
                 lock.Take();
                 t.OnTheWire();
                 lock.Let();
             }).join();
         }},
        {"the window took it before, the holder is on the wire after",
         [](LockCheck& t, Followed& lock) {
             WindowTakes(lock).join();
             std::thread([&] {
                 lock.Take();
                 t.OnTheWire();
                 lock.Let();
             }).join();
         }},
        {"the check off",
         [](LockCheck& t, Followed& lock) {
             platform::EnableLockCheck(false);
             std::binary_semaphore held{0};
             std::thread holder([&] {
                 lock.Take();
                 t.OnTheWire();
                 held.release();
                 std::this_thread::yield();
                 lock.Let();
             });
             held.acquire();
             WindowTakes(lock).join();
             holder.join();
             platform::EnableLockCheck(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ClearLockFaults();
        Followed lock(GetParam());
        c.steps(*this, lock);
        const std::vector<std::string> faults = platform::LockFaults();
        EXPECT_TRUE(faults.empty()) << faults.front();
    }
}

// A lock is reported once, however often its holder and the window meet again.
TEST_P(LockCheck, ALockIsReportedOnce) {
    Followed lock(GetParam());
    for (int round = 0; round < 3; ++round) {
        std::binary_semaphore held{0}, goOn{0};
        std::thread holder([&] {
            lock.Take();
            OnTheWire();
            held.release();
            goOn.acquire();
            lock.Let();
        });
        held.acquire();
        std::thread window = WindowTakes(lock);
        while (!lock.WindowWaiting()) std::this_thread::yield();
        goOn.release();
        holder.join();
        window.join();
    }
    EXPECT_EQ(platform::LockFaults().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Locks, LockCheck, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "TimedMutex" : "CheckedMutex";
                         });

}  // namespace
